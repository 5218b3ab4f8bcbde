// Every entry of the master's dispatch table against the gRPC API: the same
// request, for a device that is not connected, reaches the same
// implementation through both roads and gives the same result.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway/master/dispatch.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/text_format.h"
#include "support/master/both_roads.h"
#include "support/master/master_fixture.h"

namespace mastertest {
namespace master_rows_test {

namespace gpb = ::google::protobuf;

constexpr uint32_t kAbsent = 4242;
const std::vector<uint32_t> kEnvelope = {4242, 4343};

// A request for the absent device: its deviceID (and, for the gRPC road of
// a Multi call, its deviceIDs) set, and every sub-message present, so that
// no call is refused only for a missing part.
std::unique_ptr<gpb::Message> RequestFor(const gpb::Descriptor* type, const std::vector<uint32_t>& device_ids) {
  std::unique_ptr<gpb::Message> m(gpb::MessageFactory::generated_factory()->GetPrototype(type)->New());
  const gpb::Reflection* r = m->GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const gpb::FieldDescriptor* f = type->field(i);
    if (f->name() == "deviceID" && f->cpp_type() == gpb::FieldDescriptor::CPPTYPE_UINT32 && !f->is_repeated()) {
      r->SetUInt32(m.get(), f, kAbsent);
    } else if (f->name() == "deviceIDs" && f->is_repeated()) {
      for (uint32_t id : device_ids) {
        r->AddUInt32(m.get(), f, id);
      }
    } else if (f->cpp_type() == gpb::FieldDescriptor::CPPTYPE_MESSAGE && !f->is_repeated()) {
      r->MutableMessage(m.get(), f);
    }
  }
  // What the Multi calls' checks need before they reach the devices.
  static const std::map<std::string, std::string> kValid = {
      {"ruvo.card.Set1XConfigMultiRequest", "config { primaryKey: '0123456789abcdef' }"},
      {"ruvo.display.SetConfigMultiRequest", "config { msgTimeout: 2000 }"},
      {"ruvo.network.SetIPConfigMultiRequest",
       "config { IPAddr: '192.0.2.10' gateway: '192.0.2.1' subnetMask: '255.255.255.0' }"},
      {"ruvo.thermal.SetConfigMultiRequest", "config { camera { ROI { } } }"},
      {"ruvo.user.SetCardMultiRequest", "userCards { userID: '1' }"},
      {"ruvo.user.SetFingerMultiRequest", "userFingers { userID: '1' }"},
      {"ruvo.user.SetFaceMultiRequest", "userFaces { userID: '1' faces { templates: 't' } }"},
      {"ruvo.user.SetAccessGroupMultiRequest", "userAccessGroups { userID: '1' }"},
      {"ruvo.user.SetJobCodeMultiRequest", "userJobCodes { userID: '1' }"},
      {"ruvo.wiegand.SetConfigMultiRequest",
       "config { formats { length: 26 IDFields: '\\001\\001\\001\\001\\001\\001\\001\\001\\001\\001\\001\\001\\001"
       "\\001\\001\\001\\001\\001\\001\\001\\001\\001\\001\\001\\001\\001' } }"},
  };
  if (auto it = kValid.find(type->full_name()); it != kValid.end()) {
    EXPECT_TRUE(gpb::TextFormat::MergeFromString(it->second, m.get())) << it->second;
  }
  return m;
}

class MasterRowsTest : public MasterFixture {};

TEST_F(MasterRowsTest, EveryEntryAnswersAsTheApiDoesForADeviceThatIsNotConnected) {
  StartGateway();
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  size_t succeeded = 0;
  size_t failed = 0;
  for (const gateway::master::Row& row : gateway::master::Rows()) {
    const gpb::Descriptor* type = row.request();
    SCOPED_TRACE(type->full_name());
    const gpb::MethodDescriptor* method = MethodOf(type);
    ASSERT_NE(method, nullptr);
    std::unique_ptr<gpb::Message> request = RequestFor(type, {99});  // the packed list is never used
    std::optional<ruvo::master::CommandResponse> answer =
        master_->Call(*request, 30s, row.multi ? kEnvelope : std::vector<uint32_t>{});
    ASSERT_TRUE(answer.has_value());
    std::optional<ruvo::master::ErrorResponse> err = ErrorOf(*answer);
    if (method->server_streaming()) {
      // A channel command: answered with its channel ID.
      EXPECT_FALSE(err.has_value()) << err->msg();
      continue;
    }
    std::string api_response;
    grpc::Status api = ApiCall(*channel(), *method, *RequestFor(type, kEnvelope), &api_response);
    EXPECT_TRUE(SameResult(row, api, api_response, *answer, kEnvelope));
    (api.ok() ? succeeded : failed)++;
    if (row.multi) {
      // Past the request's checks, with one "Not found" entry per device of
      // the envelope.
      EXPECT_NE(api.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << api.error_message();
      EXPECT_EQ(err.has_value() ? err->deviceerrors_size() : -1, 2);
    }
  }
  EXPECT_GT(succeeded, 0u);
  EXPECT_GT(failed, 0u);
}

}  // namespace master_rows_test
}  // namespace mastertest
