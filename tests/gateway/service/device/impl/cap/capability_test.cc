/*
 * Checks GetCapability, which maps a model code either to a capability record from a fixed table
 * or to a kUnimplemented status whose message reads "Device Type X is not supported", logged once
 * as an error line. Parameterized cases compare whole rows in text form, and a sweep over several
 * hundred codes proves which codes have rows. Reflection finds which models hold selected flags,
 * and further tests compare related rows and confirm that every call returns an independent
 * record. CapturedLogTest redirects the global log to a LineCapture in SetUp and restores it in
 * TearDown, so the error lines can be counted and inspected.
 */
#include "gateway/service/device/impl/cap/capability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "google/protobuf/text_format.h"
#include "support/param/case_name.h"
#include "util/log/log.h"

namespace gateway::service::device::impl::cap {
namespace capability_test {

using ::ruvo::device::Type;

// A failed parse is reported, and whatever was parsed is still returned. Empty text yields a
// record with every field at its default, which is how the Model6 case states an empty row.
CapabilityInfo FromText(const std::string& text) {
  CapabilityInfo info;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &info)) << text;
  return info;
}

// On error this returns a default record, so the calling test keeps running and reports the
// failure through the EXPECT instead.
CapabilityInfo MustGet(int32_t model) {
  absl::StatusOr<CapabilityInfo> info = GetCapability(model);
  EXPECT_TRUE(info.ok()) << model << ": " << info.status();
  return info.ok() ? *info : CapabilityInfo();
}

struct RowCase {
  std::string name;
  int32_t model;
  std::string want;  // text form of the expected record
};

// gtest calls this to print a parameter, so failure output shows the case name instead of the raw
// struct bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class CapabilityRowTest : public testing::TestWithParam<RowCase> {};

// Comparing ShortDebugString output makes the check ignore the order of fields in the expected
// text, since both sides print in field order.
TEST_P(CapabilityRowTest, MatchesModelRow) {
  const RowCase& c = GetParam();
  EXPECT_EQ(MustGet(c.model).ShortDebugString(), FromText(c.want).ShortDebugString());
}

// The Model5 and LegacyMax cases expect identical rows. The Model6 case expects a row to exist
// with no field set.
INSTANTIATE_TEST_SUITE_P(
    Models, CapabilityRowTest,
    testing::Values(
        RowCase{"Model3", 3,
                "maxNumOfUser: 5000 PINSupported: true cardSupported: true fingerSupported: true "
                "TNASupported: true wiegandSupported: true wiegandMultiSupported: true "
                "triggerActionSupported: true DNSSupported: true"},
        RowCase{"Model5", ::ruvo::device::MODEL_5,
                "maxNumOfUser: 50000 cardSupported: true TNASupported: true wiegandSupported: true "
                "wiegandMultiSupported: true triggerActionSupported: true DNSSupported: true"},
        RowCase{"LegacyMax", ::ruvo::device::MODEL_LEGACY_MAX,
                "maxNumOfUser: 50000 cardSupported: true TNASupported: true wiegandSupported: true "
                "wiegandMultiSupported: true triggerActionSupported: true DNSSupported: true"},
        RowCase{"Model6", 6, ""},
        RowCase{"Model10", 10,
                "maxNumOfUser: 30000 PINSupported: true cardSupported: true card1xSupported: true "
                "SEOSSupported: true faceSupported: true userNameSupported: true "
                "userPhotoSupported: true userPhraseSupported: true WLANSupported: true "
                "imageLogSupported: true VOIPSupported: true TNASupported: true "
                "jobCodeSupported: true wiegandSupported: true wiegandMultiSupported: true "
                "triggerActionSupported: true DSTSupported: true DNSSupported: true "
                "OSDPKeySupported: true"},
        RowCase{"Model14", 14,
                "maxNumOfUser: 500000 wiegandSupported: true wiegandMultiSupported: true "
                "triggerActionSupported: true DSTSupported: true DNSSupported: true "
                "OSDPKeySupported: true RS485ExtSupported: true"},
        RowCase{"Model17", 17,
                "maxNumOfUser: 500000 cardSupported: true card1xSupported: true SEOSSupported: true "
                "fingerSupported: true TNASupported: true wiegandSupported: true "
                "wiegandMultiSupported: true triggerActionSupported: true DSTSupported: true "
                "DNSSupported: true"},
        RowCase{"Model21", 21,
                "maxNumOfUser: 5000 cardSupported: true card1xSupported: true SEOSSupported: true "
                "fingerSupported: true TNASupported: true OSDPKeySupported: true"},
        RowCase{"Model29", 29,
                "maxNumOfUser: 100000 PINSupported: true cardSupported: true SEOSSupported: true "
                "fingerSupported: true faceSupported: true userNameSupported: true "
                "userPhotoSupported: true userPhraseSupported: true VOIPSupported: true "
                "TNASupported: true jobCodeSupported: true wiegandSupported: true "
                "wiegandMultiSupported: true triggerActionSupported: true DSTSupported: true "
                "DNSSupported: true OSDPKeySupported: true"},
        RowCase{"Model31", 31,
                "maxNumOfUser: 500000 PINSupported: true cardSupported: true card1xSupported: true "
                "SEOSSupported: true userNameSupported: true userPhotoSupported: true "
                "userPhraseSupported: true imageLogSupported: true VOIPSupported: true "
                "TNASupported: true jobCodeSupported: true wiegandSupported: true "
                "wiegandMultiSupported: true triggerActionSupported: true DSTSupported: true "
                "DNSSupported: true OSDPKeySupported: true QRSupported: true"},
        RowCase{"Model34", 34,
                "maxNumOfUser: 500000 PINSupported: true cardSupported: true card1xSupported: true "
                "SEOSSupported: true fingerSupported: true userNameSupported: true "
                "userPhotoSupported: true userPhraseSupported: true imageLogSupported: true "
                "TNASupported: true jobCodeSupported: true wiegandSupported: true "
                "wiegandMultiSupported: true triggerActionSupported: true DSTSupported: true "
                "DNSSupported: true OSDPKeySupported: true"}),
    test_support::CaseName());

// Every code the table must answer, and nothing else.
const std::set<int32_t> kModelsWithRow = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                          12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 24,
                                          25, 26, 29, 30, 31, 32, 34, 35, 38};

// Yields the 303 codes from -2 to 300 plus four outliers, 307 codes in all with no duplicates,
// because every outlier lies outside that range.
std::vector<int32_t> SweepCodes() {
  std::vector<int32_t> codes = {std::numeric_limits<int32_t>::min(), -255, 4096,
                                std::numeric_limits<int32_t>::max()};
  for (int32_t code = -2; code <= 300; ++code) {
    codes.push_back(code);
  }
  return codes;
}

// The mutex is needed because log lines may arrive from other threads, such as a connection left
// over from an earlier test. lines() returns a copy taken under the lock.
class LineCapture : public util::log::Writer {
 public:
  absl::Status Write(std::string_view line) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(line);
    return absl::OkStatus();
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Collects log lines so that tests can check them and stderr stays quiet.
class CapturedLogTest : public testing::Test {
 protected:
  // The level is set to kError, which still lets the unsupported-model error through to the
  // capture.
  void SetUp() override {
    util::log::SetOutputForTest(capture_);
    util::log::SetLogLevel(util::log::kError);
  }
  // Log output and level are global, so they are reset here or later tests would write into a
  // capture that is already gone.
  void TearDown() override {
    util::log::SetOutputForTest(nullptr);
    util::log::SetLogLevel(util::log::kTrace);  // the start-up state
  }
  // gtest builds a new fixture for each test, so each test starts with an empty capture.
  std::shared_ptr<LineCapture> capture_ = std::make_shared<LineCapture>();
};

using CapabilityTableTest = CapturedLogTest;

TEST_F(CapabilityTableTest, RowsExistExactlyForTheSupportedModels) {
  std::set<int32_t> found;
  for (int32_t code : SweepCodes()) {
    absl::StatusOr<CapabilityInfo> info = GetCapability(code);
    if (info.ok()) {
      found.insert(code);
      // The caller fills these two.
      EXPECT_EQ(info->type(), ::ruvo::device::UNDEFINED) << code;
      EXPECT_FALSE(info->alphanumericidsupported()) << code;
    } else {
      EXPECT_EQ(info.status().code(), absl::StatusCode::kUnimplemented) << code;
    }
  }
  // Since all 31 supported codes lie inside the swept range, equality proves there are no extra
  // rows and no missing ones.
  EXPECT_EQ(found, kModelsWithRow);
  // Only this test's lines: in a run of the whole binary, a connection left
  // by an earlier test may still log its end.
  const std::vector<std::string> lines = capture_->lines();
  // Each unsupported code logs exactly one such line, so the expected count is 307 - 31 = 276.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("is not supported") != std::string::npos; }),
            static_cast<std::ptrdiff_t>(SweepCodes().size() - kModelsWithRow.size()));
}

// For each flag, the exact set of models that have it.
struct FlagCase {
  // The field name as spelled in the proto, for example RS485ExtSupported, because FindFieldByName
  // matches that spelling and not the lower-case accessor name.
  std::string field;
  std::set<int32_t> models;
};

TEST_F(CapabilityTableTest, FlagsHeldOnlyByTheirModels) {
  const std::vector<FlagCase> cases = {
      {"RS485ExtSupported", {14}},
      {"faceSupported", {10, 25, 29, 30}},
      {"VOIPSupported", {9, 10, 29, 30, 31, 32, 35}},
      {"imageLogSupported", {9, 10, 31, 32, 34, 35}},
      {"QRSupported", {31, 35}},
      {"WLANSupported", {8, 9, 10, 25, 35, 38}},
      {"OSDPKeySupported",
       {8, 9, 10, 12, 13, 14, 18, 19, 21, 22, 24, 25, 26, 29, 30, 31, 32, 34, 35, 38}},
  };
  const google::protobuf::Descriptor* desc = CapabilityInfo::descriptor();
  for (const FlagCase& c : cases) {
    const google::protobuf::FieldDescriptor* field = desc->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.field;
    std::set<int32_t> holders;
    // Only models that have a row are checked. MustGet fails the test for any code that has no
    // row.
    for (int32_t code : kModelsWithRow) {
      CapabilityInfo info = MustGet(code);
      if (info.GetReflection()->GetBool(info, field)) {
        holders.insert(code);
      }
    }
    EXPECT_EQ(holders, c.models) << c.field;
  }
}

TEST_F(CapabilityTableTest, RelatedRowsDifferOnlyWhereExpected) {
  // Takes a fresh row, applies one change, and returns its text. Two rows compare equal only when
  // that single change is all that separates them; for example, model 1 with PIN support added
  // must equal model 3.
  auto with = [](int32_t model, auto&& change) {
    CapabilityInfo info = MustGet(model);
    change(info);
    return info.ShortDebugString();
  };
  auto same = [](CapabilityInfo&) {};
  EXPECT_EQ(with(1, same), with(2, same));
  EXPECT_EQ(with(8, same), with(38, same));
  EXPECT_EQ(with(1, [](CapabilityInfo& i) { i.set_pinsupported(true); }), with(3, same));
  EXPECT_EQ(with(4, [](CapabilityInfo& i) { i.set_maxnumofuser(50000); }), with(5, same));
  EXPECT_EQ(with(30, [](CapabilityInfo& i) { i.set_fingersupported(true); }), with(29, same));
  EXPECT_EQ(with(32, [](CapabilityInfo& i) { i.set_qrsupported(true); }), with(31, same));
  // A size of zero means every field of these rows is at its default.
  for (int32_t empty : {6, 7, 11, 15, 16}) {
    EXPECT_EQ(MustGet(empty).ByteSizeLong(), 0u) << empty;
  }
}

// Changing the returned record, including the type and alphanumeric fields that the caller fills,
// must leave the next lookup of model 9 unchanged.
TEST_F(CapabilityTableTest, EveryCallMakesItsOwnRecord) {
  CapabilityInfo first = MustGet(9);
  const std::string original = first.ShortDebugString();
  first.set_type(::ruvo::device::MODEL_9);
  first.set_alphanumericidsupported(true);
  first.set_maxnumofuser(1);
  first.set_voipsupported(false);
  EXPECT_EQ(MustGet(9).ShortDebugString(), original);
}

struct MissingCase {
  std::string name;
  int32_t model;
  std::string text;  // the model's text form in the message
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class CapabilityMissingTest : public CapturedLogTest,
                              public testing::WithParamInterface<MissingCase> {};

// Exactly one line may be logged per lookup, and rfind at position 0 checks that the line starts
// with the [ERRO] prefix.
TEST_P(CapabilityMissingTest, ReportsUnsupportedModel) {
  const MissingCase& c = GetParam();
  const std::string message = "Device Type " + c.text + " is not supported";
  absl::StatusOr<CapabilityInfo> info = GetCapability(c.model);
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.status().code(), absl::StatusCode::kUnimplemented);
  EXPECT_EQ(info.status().message(), message);
  std::vector<std::string> lines = capture_->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[ERRO]", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(message), std::string::npos) << lines[0];
}

// Codes that have an enum name, including 0, appear in the message by that name. Codes without
// one, such as 27, -1 and 256, appear as plain numbers.
INSTANTIATE_TEST_SUITE_P(Models, CapabilityMissingTest,
                         testing::Values(MissingCase{"Undefined", 0, "UNDEFINED"},
                                         MissingCase{"Model20", 20, "MODEL_20"},
                                         MissingCase{"Model23", 23, "MODEL_23"},
                                         MissingCase{"Model33", 33, "MODEL_33"},
                                         MissingCase{"RS485Slave", 128, "RS485_SLAVE"},
                                         MissingCase{"Unknown", 255, "UNKNOWN"},
                                         MissingCase{"Unnamed27", 27, "27"},
                                         MissingCase{"Negative", -1, "-1"},
                                         MissingCase{"Above255", 256, "256"}),
                         test_support::CaseName());

}  // namespace capability_test
}  // namespace gateway::service::device::impl::cap
