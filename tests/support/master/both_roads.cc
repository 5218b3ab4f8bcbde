/*
 * Checks that one request gives the same result through the gateway's gRPC API and through a
 * FakeMaster's command stream. ExpectSameThroughBoth finds the request's dispatch row with RowOf
 * and its served method with MethodOf, calls the API with ApiCall, then the master with Call, and
 * passes both outcomes to SameResult. SameResult compares the responses as parsed messages when
 * the API succeeded; otherwise it compares the master's error text, code and per-device entries
 * with what the API's status implies.
 */
#include "support/master/both_roads.h"

#include <regex>

#include <grpcpp/generic/generic_stub.h>

#include "absl/synchronization/notification.h"
#include "gateway/master/response.h"
#include "gateway/service/service.h"
#include "google/protobuf/util/message_differencer.h"
#include "orvelin/service/err/err.pb.h"
#include "support/master/fake_master.h"
#include "support/service/service_fixture.h"

namespace mastertest {

namespace gpb = ::google::protobuf;

// Looks up each service row by name in the generated descriptor pool, skipping names the pool
// lacks, and returns the first method whose input type is exactly type.
const gpb::MethodDescriptor* MethodOf(const gpb::Descriptor* type) {
  for (const gateway::service::ServiceRow& row : gateway::service::Services()) {
    const gpb::ServiceDescriptor* s = gpb::DescriptorPool::generated_pool()->FindServiceByName(row.name);
    for (int i = 0; s != nullptr && i < s->method_count(); ++i) {
      if (s->method(i)->input_type() == type) {
        return s->method(i);
      }
    }
  }
  return nullptr;
}

const gateway::master::Row* RowOf(const gpb::Descriptor* type) {
  for (const gateway::master::Row& row : gateway::master::Rows()) {
    if (row.request() == type) {
      return &row;
    }
  }
  return nullptr;
}

grpc::Status ApiCall(grpc::Channel& channel, const gpb::MethodDescriptor& method, const gpb::Message& request,
                     std::string* response) {
  // GenericStub needs a shared_ptr; the no-op deleter lets it use the caller's channel without
  // owning it.
  grpc::GenericStub stub(std::shared_ptr<grpc::Channel>(&channel, [](grpc::Channel*) {}));
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  grpc::Slice slice(request.SerializeAsString());
  grpc::ByteBuffer in(&slice, 1);
  grpc::ByteBuffer out;
  grpc::Status status;
  absl::Notification done;
  // The path is "/", the service's full name, "/", the method name; the notification turns the
  // asynchronous call into a blocking one, bounded by the 60-second deadline.
  stub.UnaryCall(&ctx, "/" + method.service()->full_name() + "/" + method.name(), grpc::StubOptions(), &in, &out,
                 [&](grpc::Status s) {
                   status = std::move(s);
                   done.Notify();
                 });
  done.WaitForNotification();
  std::vector<grpc::Slice> slices;
  // Slices are appended only on success; on failure response is left untouched.
  if (status.ok() && out.Dump(&slices).ok()) {
    for (const grpc::Slice& s : slices) {
      response->append(reinterpret_cast<const char*>(s.begin()), s.size());
    }
  }
  return status;
}


testing::AssertionResult SameResult(const gateway::master::Row& row, const grpc::Status& api,
                                    const std::string& api_response, const ruvo::master::CommandResponse& answer,
                                    const std::vector<uint32_t>& envelope) {
  const gpb::MethodDescriptor* method = MethodOf(row.request());
  std::optional<ruvo::master::ErrorResponse> err = ErrorOf(answer);
  if (api.ok()) {
    // On API success the master must not have answered with an ErrorResponse, and its Any must
    // carry the method's output type under the "orvelin.sdk/" prefix.
    if (err) {
      return testing::AssertionFailure() << "the API succeeded, the master answered " << err->msg();
    }
    if (answer.response().type_url() != "orvelin.sdk/" + method->output_type()->full_name()) {
      return testing::AssertionFailure() << "answer of type " << answer.response().type_url();
    }
    const gpb::Message* proto = gpb::MessageFactory::generated_factory()->GetPrototype(method->output_type());
    std::unique_ptr<gpb::Message> a(proto->New());
    std::unique_ptr<gpb::Message> b(proto->New());
    // Both byte strings are parsed as the method's output type and compared field by field, so
    // differing serialization order does not count; the message quotes at most 500 characters of
    // each.
    if (!a->ParseFromString(answer.response().value()) || !b->ParseFromString(api_response) ||
        !gpb::util::MessageDifferencer::Equals(*a, *b)) {
      return testing::AssertionFailure() << "responses differ: " << a->ShortDebugString().substr(0, 500) << " vs "
                                         << b->ShortDebugString().substr(0, 500);
    }
    return testing::AssertionSuccess();
  }
  if (!err) {
    return testing::AssertionFailure() << "the API failed (" << api.error_message() << "), the master answered "
                                       << answer.response().type_url();
  }
  // For example, error_text "Get failed" and an API failure with message "boom" give "Get failed:
  // rpc error: code = ", the code's CodeName, then " desc = boom".
  const std::string want = std::string(row.error_text) + ": rpc error: code = " +
                           std::string(gateway::master::CodeName(static_cast<absl::StatusCode>(api.error_code()))) +
                           " desc = " + api.error_message();
  if (err->code() != 13 || err->msg() != want) {
    return testing::AssertionFailure() << "answered " << err->code() << " \"" << err->msg() << "\", want 13 \"" << want
                                       << "\"";
  }
  std::vector<ruvo::err::ErrorResponse> entries = servicetest::Entries(api);
  // A Multi call the API refuses as NOT_FOUND with no entries is expected, over the master, as one
  // entry per envelope device with code 5 and "Not found": envelope {3, 4} gives two such entries,
  // for devices 3 and 4.
  if (row.multi && api.error_code() == grpc::StatusCode::NOT_FOUND && entries.empty()) {
    for (uint32_t id : envelope) {
      ruvo::err::ErrorResponse e;
      e.set_deviceid(id);
      e.set_code(5);
      e.set_msg("Not found");
      entries.push_back(e);
    }
  }
  // Only Multi rows compare entries; for any other row the master's answer must carry none.
  if (!row.multi) {
    entries.clear();
  }
  if (static_cast<size_t>(err->deviceerrors_size()) != entries.size()) {
    return testing::AssertionFailure() << err->deviceerrors_size() << " entries, want " << entries.size();
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    ruvo::err::ErrorResponse got = err->deviceerrors(static_cast<int>(i));
    // A device's error quotes the packet it answered, whose sequence number
    // is the connection's next one: it differs between the two roads.
    static const std::regex kSequence("SequenceNO:[0-9]+");
    // "SequenceNO:17" becomes "SequenceNO:*" on both sides before comparing.
    got.set_msg(std::regex_replace(got.msg(), kSequence, "SequenceNO:*"));
    entries[i].set_msg(std::regex_replace(entries[i].msg(), kSequence, "SequenceNO:*"));
    if (!gpb::util::MessageDifferencer::Equals(got, entries[i])) {
      return testing::AssertionFailure() << "entry " << i << ": " << err->deviceerrors(static_cast<int>(i)).ShortDebugString()
                                         << " vs " << entries[i].ShortDebugString();
    }
  }
  return testing::AssertionSuccess();
}

grpc::Status ExpectSameThroughBoth(grpc::Channel& channel, FakeMaster& master, const gpb::Message& request,
                                   const std::vector<uint32_t>& devices) {
  const gateway::master::Row* row = RowOf(request.GetDescriptor());
  const gpb::MethodDescriptor* method = MethodOf(request.GetDescriptor());
  EXPECT_NE(row, nullptr) << request.GetTypeName();
  EXPECT_NE(method, nullptr) << request.GetTypeName();
  // The EXPECT failures above already fail the test; the INTERNAL status only gives the caller
  // something to return.
  if (row == nullptr || method == nullptr) {
    return grpc::Status(grpc::StatusCode::INTERNAL, "no such row");
  }
  std::unique_ptr<gpb::Message> api_request(request.New());
  api_request->CopyFrom(request);
  // A Multi request sent to the API gets devices as its deviceIDs, replacing whatever it had; the
  // master gets the request unchanged with devices as the envelope.
  if (row->multi) {
    const gpb::FieldDescriptor* ids = request.GetDescriptor()->FindFieldByName("deviceIDs");
    api_request->GetReflection()->ClearField(api_request.get(), ids);
    for (uint32_t id : devices) {
      api_request->GetReflection()->AddUInt32(api_request.get(), ids, id);
    }
  }
  std::string api_response;
  grpc::Status api = ApiCall(channel, *method, *api_request, &api_response);
  // The API is called first and the master second, each limited to 60 seconds.
  std::optional<ruvo::master::CommandResponse> answer =
      master.Call(request, std::chrono::seconds(60), row->multi ? devices : std::vector<uint32_t>{});
  EXPECT_TRUE(answer.has_value()) << request.GetTypeName();
  if (answer) {
    EXPECT_TRUE(SameResult(*row, api, api_response, *answer, devices)) << request.GetTypeName();
  }
  // The API's status is returned whatever the comparison found.
  return api;
}

}  // namespace mastertest
