/*
 * Checks that LogDevices writes one line per device id, each prefixed with its devID field, for at
 * most ten ids. Past ten it writes one summary line counting the rest, and it writes nothing at a
 * level that is filtered out.
 */
#include "util/log/device_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/service/certs.h"

namespace util::log {
namespace log_device_list_test {

TEST(LogDevicesTest, LongListsEndInOneLineWithTheCount) {
  struct Case {
    size_t ids;
    std::vector<std::string> tail;  // the last lines, in order
    size_t lines;
  } cases[] = {
      {0, {}, 0},
      {1, {"[devID:1000] Cannot get connection"}, 1},
      {10, {"[devID:1009] Cannot get connection"}, 10},
      {11, {"[devID:1009] Cannot get connection", "Cannot get connection: 1 more devices"}, 11},
      {100000, {"[devID:1009] Cannot get connection", "Cannot get connection: 99990 more devices"}, 11},
  };
  SetLogLevel(kInfo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    std::vector<uint32_t> ids(c.ids);
    for (size_t i = 0; i < ids.size(); ++i) {
      // Ids start at 1000, so the tenth line names 1009 and every later id goes into the summary
      // count.
      ids[i] = static_cast<uint32_t>(1000 + i);
    }
    std::vector<std::string> lines;
    {
      test_support::service::LogCapture capture;
      LogDevices(kError, ids, "Cannot get connection");
      // kDebug is below the kInfo level set above, so this call adds no line to the capture.
      LogDevices(kDebug, ids, "not at this level");
      lines = capture.Lines();
    }
    ASSERT_EQ(lines.size(), c.lines);
    if (c.ids > 0) {
      EXPECT_NE(lines.front().find("[devID:1000] Cannot get connection"), std::string::npos) << lines.front();
    }
    for (size_t i = 0; i < c.tail.size(); ++i) {
      const std::string& line = lines[lines.size() - c.tail.size() + i];
      // Each tail line starts with the error tag and ends with the expected text, preceded by a
      // space and followed by the line break.
      EXPECT_EQ(line.rfind("[ERRO] ", 0), 0u) << line;
      EXPECT_NE(line.find(" " + c.tail[i] + "\n"), std::string::npos) << line;
    }
  }
}

}  // namespace log_device_list_test
}  // namespace util::log
