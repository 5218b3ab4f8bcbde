#include "util/conv/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace util::conv {
namespace conv_path_test {

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

TEST(ChangeToAbsolutePathTest, AbsoluteConfigPath) {
  struct Case {
    const char* config;
    const char* p;
    const char* want;
  } cases[] = {
      {"/etc/gw/config.json", "cert", "/etc/gw/cert"},
      {"/etc/gw/config.json", "logs/sdk", "/etc/gw/logs/sdk"},
      {"/etc/gw/config.json", "/var/certs", "/var/certs"},
      {"/etc/gw/config.json", "/var//log/./gw/", "/var//log/./gw/"},  // absolute: unchanged
      {"/etc/gw/config.json", "../certs", "/etc/certs"},
      {"/etc/gw/config.json", "../../../../x", "/x"},
      {"/etc/gw/config.json", "a//b/./c/../d/", "/etc/gw/a/b/d"},
      {"/etc/gw/config.json", "", "/etc/gw"},
      {"/etc//gw/./config.json", "cert", "/etc/gw/cert"},
      {"/config.json", "cert", "/cert"},
      {"/etc/gw/config.json", "C:\\certs", "/etc/gw/C:\\certs"},  // no drive letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChangeToAbsolutePath(c.config, c.p), c.want) << c.config << " + " << c.p;
  }
}

TEST(ChangeToAbsolutePathTest, RelativeConfigPathUsesWorkingDirectory) {
  const std::string cwd = Cwd();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(ChangeToAbsolutePath("config.json", "cert"), CleanPath(cwd + "/cert"));
  EXPECT_EQ(ChangeToAbsolutePath("conf/gw.json", "logs/sdk"), CleanPath(cwd + "/conf/logs/sdk"));
  EXPECT_EQ(ChangeToAbsolutePath("./config.json", ""), CleanPath(cwd));
  EXPECT_EQ(ChangeToAbsolutePath("config.json", "/abs"), "/abs");
}

TEST(CleanPathTest, Forms) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},       {"/", "/"},         {"a/b/", "a/b"},  {"a//b", "a/b"},
      {"./a", "a"},    {"a/..", "."},      {"../a", "../a"}, {"/../a", "/a"},
      {"a/../../b", "../b"}, {"/a/./b/../c", "/a/c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  }
}

}  // namespace conv_path_test
}  // namespace util::conv
