// Pins the wire contract of the Face and Finger schemas: field numbers with
// their gaps, enumeration aliases and the names text output uses, and the
// shape of both services.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/text_format.h"
#include "orvelin/service/face/face.pb.h"
#include "orvelin/service/finger/finger.pb.h"

namespace service_face_finger_schema_test {

using google::protobuf::DescriptorPool;

// Calling `descriptor()` on one message from each of the two files makes sure both files are built
// into the generated pool before the lookups by name.
const DescriptorPool& Pool() {
  ruvo::face::FaceData::descriptor();
  ruvo::finger::FingerData::descriptor();
  return *DescriptorPool::generated_pool();
}

TEST(FaceFingerSchemaTest, FieldNumbersWithTheirGaps) {
  // Each case holds a message's full name and its expected fields as name and number pairs.
  struct Case {
    std::string message;
    std::vector<std::pair<std::string, int>> fields;
  };
  // `FaceData` jumps from 3 to 5 to 7 to 9. Because its field count must equal the list size,
  // fields 4, 6 and 8 are proved unused.
  const std::vector<Case> cases = {
      {"ruvo.face.FaceData",
       {{"index", 1}, {"flag", 2}, {"templates", 3}, {"imageData", 5}, {"irTemplates", 7}, {"irImageData", 9}}},
      {"ruvo.face.ScanResponse", {{"faceData", 2}}},
      {"ruvo.face.ExtractResponse", {{"templateData", 2}}},
      {"ruvo.face.ExtractRequest", {{"deviceID", 1}, {"imageData", 2}, {"isWarped", 3}}},
      {"ruvo.face.NormalizeResponse", {{"wrappedImageData", 1}}},
      {"ruvo.face.FaceConfig", {{"securityLevel", 1}, {"enrollTimeout", 5}, {"LFDLevel", 6}, {"wideSearch", 18}}},
      {"ruvo.face.AuthGroup", {{"ID", 1}, {"name", 2}}},
      {"ruvo.face.DeleteAuthGroupMultiRequest", {{"deviceIDs", 1}, {"groupIDs", 2}}},
      {"ruvo.finger.FingerData", {{"index", 1}, {"flag", 2}, {"templates", 3}}},
      {"ruvo.finger.FingerConfig", {{"templateFormat", 5}, {"scanTimeout", 6}, {"LFDLevel", 9}, {"checkDuplicate", 10}}},
      {"ruvo.finger.ScanRequest", {{"deviceID", 1}, {"templateFormat", 2}, {"qualityThreshold", 3}}},
      {"ruvo.finger.ScanResponse", {{"templateData", 1}, {"qualityScore", 2}}},
      {"ruvo.finger.GetImageResponse", {{"BMPImage", 1}}},
  };
  for (const Case& c : cases) {
    const auto* m = Pool().FindMessageTypeByName(c.message);
    ASSERT_NE(m, nullptr) << c.message;
    if (!c.message.ends_with("Config")) {  // the settings messages: a sample, counted below
      EXPECT_EQ(m->field_count(), static_cast<int>(c.fields.size())) << c.message;
    }
    for (const auto& [name, number] : c.fields) {
      const auto* f = m->FindFieldByName(name);
      ASSERT_NE(f, nullptr) << c.message << "." << name;
      EXPECT_EQ(f->number(), number) << c.message << "." << name;
    }
  }
  // The settings messages are checked above only as a sample. Their totals are pinned here: 18 for
  // `FaceConfig`, whose `wideSearch` is also number 18, and 10 for `FingerConfig`.
  EXPECT_EQ(Pool().FindMessageTypeByName("ruvo.face.FaceConfig")->field_count(), 18);
  EXPECT_EQ(Pool().FindMessageTypeByName("ruvo.finger.FingerConfig")->field_count(), 10);
}

TEST(FaceFingerSchemaTest, AliasedNumbersPrintTheirFirstName) {
  // Each case holds an enum, a number, the name that number must print as, and whether the enum
  // must allow aliases.
  struct Case {
    std::string enumeration;
    int number;
    std::string name;
    bool aliases;
  };
  // For an aliased number, `FindValueByNumber` returns the first declared value. So each expected
  // name is the one printed for that number. The cases marked false must not allow aliases at all.
  const std::vector<Case> cases = {
      {"ruvo.face.FaceSecurityLevel", 0, "KX_FACE_SECURITY_NORMAL", true},
      {"ruvo.face.FaceEnrollThreshold", 4, "KX_FACE_ENROLL_THRESHOLD_4", true},
      {"ruvo.face.FaceDetectSensitivity", 2, "KX_FACE_DETECT_SENSITIVITY_MIDDLE", true},
      {"ruvo.face.FacePreviewOption", 1, "KX_FACE_PREVIEW_HALF", true},
      {"ruvo.face.Enum", 60, "DEFAULT_ENROLL_TIMEOUT", true},
      {"ruvo.face.FaceFlag", 256, "KX_FACE_FLAG_EX", false},
      {"ruvo.finger.Sensitivity", 7, "LEVEL7_SENSITIVE", true},
      {"ruvo.finger.Sensitivity", 0, "LOWEST_SENSITIVE", true},
      {"ruvo.finger.LFDLevel", 0, "NOT_USED", true},
      {"ruvo.finger.SecurityLevel", 0, "SECURE", true},
      {"ruvo.finger.TemplateFormat", 0, "TEMPLATE_FORMAT_TALVO", false},
      {"ruvo.finger.Enum", 10, "DEFAULT_SCAN_TIMEOUT", false},
  };
  for (const Case& c : cases) {
    const auto* e = Pool().FindEnumTypeByName(c.enumeration);
    ASSERT_NE(e, nullptr) << c.enumeration;
    ASSERT_NE(e->FindValueByNumber(c.number), nullptr) << c.enumeration;
    EXPECT_EQ(e->FindValueByNumber(c.number)->name(), c.name);
    EXPECT_EQ(e->options().allow_alias(), c.aliases) << c.enumeration;
  }
  // Enum values are scoped to their package in the descriptor pool, not to their enum, so this
  // lookup uses the "ruvo.finger." prefix alone.
  EXPECT_NE(Pool().FindEnumValueByName("ruvo.finger.DEFAULT_SENSITITY"), nullptr);
}

// Casting 7 into the security level stores a number with no name. It survives the round trip, and
// text format prints it as a bare number. Only `securityLevel` appears in the text, because it is
// the only field set.
TEST(FaceFingerSchemaTest, NumbersWithoutANameSurviveAndPrintAsNumbers) {
  ruvo::face::FaceConfig c;
  c.set_securitylevel(static_cast<ruvo::face::FaceSecurityLevel>(7));
  ruvo::face::FaceConfig back;
  ASSERT_TRUE(back.ParseFromString(c.SerializeAsString()));
  EXPECT_EQ(back.securitylevel(), 7);
  std::string text;
  google::protobuf::TextFormat::PrintToString(back, &text);
  EXPECT_EQ(text, "securityLevel: 7\n");
  // A default-constructed `SetConfigResponse` or `VerifyResponse` must encode to zero bytes.
  EXPECT_EQ(ruvo::face::SetConfigResponse().ByteSizeLong(), 0u);
  EXPECT_EQ(ruvo::finger::VerifyResponse().ByteSizeLong(), 0u);
}

TEST(FaceFingerSchemaTest, ServicesDeclareTheirMethodsInOrder) {
  const auto* face = Pool().FindServiceByName("ruvo.face.Face");
  const auto* finger = Pool().FindServiceByName("ruvo.finger.Finger");
  ASSERT_NE(face, nullptr);
  ASSERT_NE(finger, nullptr);
  const std::vector<std::string> face_methods = {
      "Scan", "Extract", "Normalize", "GetConfig", "SetConfig", "SetConfigMulti", "GetAuthGroup", "AddAuthGroup",
      "AddAuthGroupMulti", "DeleteAuthGroup", "DeleteAuthGroupMulti", "DeleteAllAuthGroup",
      "DeleteAllAuthGroupMulti"};
  const std::vector<std::string> finger_methods = {"Scan", "GetImage", "Verify", "GetConfig", "SetConfig",
                                                   "SetConfigMulti"};
  // The count is asserted first, so the index loop that follows cannot run past the expected list.
  // Each method's position is then pinned.
  ASSERT_EQ(face->method_count(), static_cast<int>(face_methods.size()));
  for (int i = 0; i < face->method_count(); ++i) {
    EXPECT_EQ(face->method(i)->name(), face_methods[i]);
  }
  ASSERT_EQ(finger->method_count(), static_cast<int>(finger_methods.size()));
  for (int i = 0; i < finger->method_count(); ++i) {
    EXPECT_EQ(finger->method(i)->name(), finger_methods[i]);
  }
}

}  // namespace service_face_finger_schema_test
