// The Operator service end to end (gRPC client → service → operator command
// handler → simulated device over TCP and TLS): the packet of every form,
// the list read with its malformed replies and repaired texts, device
// failures, and the Multi convention.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gateway/service/operator/operator.h"
#include "orvelin/service/operator/operator.grpc.pb.h"
#include "proto/command/operator/operator.h"
#include "support/service/service_fixture.h"
#include "support/service/service_graph.h"

namespace operatortest {
namespace operator_service_test {

using namespace std::chrono_literals;
using proto::packet::Command;
using simdev::Bytes;
namespace api = ruvo::operator_;
using Stub = api::Operator::Stub;

// Builds the operator service over the graph's manager and a handler on the link's async side. The
// stub is made only after Start, on a channel from the graph.
struct OperatorGraph : servicetest::ServiceGraph {
  OperatorGraph() {
    AddService(gateway::service::operators::NewOperatorService(impl));
    Start();
    stub = api::Operator::NewStub(NewChannel());
  }
  // Declared before impl, which is built from it, so the handler is constructed first.
  proto::command::operators::DefaultOperatorHandler handler{link.async};
  gateway::service::operators::impl::DefaultOperatorImpl impl{manager, handler};
  std::unique_ptr<Stub> stub;
};

class OperatorTest : public servicetest::ServiceTest<OperatorGraph> {
 public:
  using ServiceTest::Call;  // for the case table's calls
};

// A packet as the device must receive it.
struct Wire {
  Command command{};
  uint16_t code = 0;
  uint32_t param1 = 0;
  // Most forms send TotalNo 1; only the delete-all form sends 0.
  uint16_t total_no = 1;
  Bytes payload;
};

// Waits up to 5s for the command, then compares Code, Param1, Param2, TotalNo, PayloadSize and the
// payload, with Param2 always expected to be 0. A mismatch reports the header that was received.
testing::AssertionResult Sent(simdev::SimDevice& d, const Wire& want) {
  simdev::Received got;
  testing::AssertionResult r = d.ExpectCommand(want.command, 5s, &got);
  if (!r) {
    return r;
  }
  const auto& h = got.header;
  if (h.Code != want.code || h.Param1 != want.param1 || h.Param2 != 0 || h.TotalNo != want.total_no ||
      h.PayloadSize != want.payload.size() || got.payload != want.payload) {
    return testing::AssertionFailure() << "Code " << h.Code << " Param1 " << h.Param1 << " Param2 " << h.Param2
                                       << " TotalNo " << h.TotalNo << " PayloadSize " << h.PayloadSize;
  }
  return testing::AssertionSuccess();
}

// A 32-byte user-ID field.
Bytes IdField(const std::string& id) {
  // The resize pads a short ID with zeros and cuts a longer one to 32 bytes.
  Bytes b(id.begin(), id.end());
  b.resize(32, 0);
  return b;
}

// A 36-byte operator record.
Bytes Record(const std::string& id, uint8_t level) {
  // The 32-byte ID, then the level byte, then three zero bytes: 36 bytes.
  Bytes b = IdField(id);
  b.push_back(level);
  b.insert(b.end(), 3, 0);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// The level is cast with no range check, so tests can send values outside the enum such as 257.
ruvo::auth::Operator Op(const std::string& id, int level) {
  ruvo::auth::Operator op;
  op.set_userid(id);
  op.set_level(static_cast<ruvo::auth::OperatorLevel>(level));
  return op;
}

// Forty characters, longer than the 32-byte ID field.
const std::string kLongId(40, 'L');

// What each single-device form sends, and its Multi twin the same.
TEST_P(OperatorTest, EveryFormSendsItsPacket) {
  simdev::SimDevice& d = Connect(11);
  // The expected add: " op1 " trimmed, the long ID cut to 32, and level 257 sent as 1, since only
  // its low byte fits.
  const Bytes two_records = Join({Record("op1", 1), Record(kLongId.substr(0, 32), 1)});

  struct Case {
    std::string name;
    std::function<grpc::Status(OperatorTest&, bool multi)> call;
    Wire wire;
  };
  // Param1 carries the record or ID count, and delete sends only the 32-byte IDs. Empty lists
  // still send a packet, with count 0. Delete-all sends code 1 with TotalNo 0 and no payload.
  const std::vector<Case> cases = {
      {"AddTwo",
       [](OperatorTest& t, bool multi) {
         std::vector<ruvo::auth::Operator> ops{Op(" op1 ", 1), Op(kLongId, 257)};
         if (multi) {
           api::AddMultiRequest req;
           req.add_deviceids(11);
           req.mutable_operators()->Add(ops.begin(), ops.end());
           api::AddMultiResponse resp;
           return t.Call(&Stub::AddMulti, req, &resp);
         }
         api::AddRequest req;
         req.set_deviceid(11);
         req.mutable_operators()->Add(ops.begin(), ops.end());
         api::AddResponse resp;
         return t.Call(&Stub::Add, req, &resp);
       },
       {Command::KX_CMD_SET_OPERATOR, 0, 2, 1, two_records}},
      {"AddNone",
       [](OperatorTest& t, bool multi) {
         if (multi) {
           api::AddMultiRequest req;
           req.add_deviceids(11);
           api::AddMultiResponse resp;
           return t.Call(&Stub::AddMulti, req, &resp);
         }
         api::AddRequest req;
         req.set_deviceid(11);
         api::AddResponse resp;
         return t.Call(&Stub::Add, req, &resp);
       },
       {Command::KX_CMD_SET_OPERATOR, 0, 0, 1, {}}},
      {"DeleteTwo",
       [](OperatorTest& t, bool multi) {
         const std::vector<std::string> ids{" op1 ", kLongId};
         if (multi) {
           api::DeleteMultiRequest req;
           req.add_deviceids(11);
           req.mutable_operatorids()->Add(ids.begin(), ids.end());
           api::DeleteMultiResponse resp;
           return t.Call(&Stub::DeleteMulti, req, &resp);
         }
         api::DeleteRequest req;
         req.set_deviceid(11);
         req.mutable_operatorids()->Add(ids.begin(), ids.end());
         api::DeleteResponse resp;
         return t.Call(&Stub::Delete, req, &resp);
       },
       {Command::KX_CMD_DEL_OPERATOR, 0, 2, 1, Join({IdField("op1"), IdField(kLongId.substr(0, 32))})}},
      {"DeleteNone",
       [](OperatorTest& t, bool multi) {
         if (multi) {
           api::DeleteMultiRequest req;
           req.add_deviceids(11);
           api::DeleteMultiResponse resp;
           return t.Call(&Stub::DeleteMulti, req, &resp);
         }
         api::DeleteRequest req;
         req.set_deviceid(11);
         api::DeleteResponse resp;
         return t.Call(&Stub::Delete, req, &resp);
       },
       {Command::KX_CMD_DEL_OPERATOR, 0, 0, 1, {}}},
      {"DeleteAll",
       [](OperatorTest& t, bool multi) {
         if (multi) {
           api::DeleteAllMultiRequest req;
           req.add_deviceids(11);
           api::DeleteAllMultiResponse resp;
           return t.Call(&Stub::DeleteAllMulti, req, &resp);
         }
         api::DeleteAllRequest req;
         req.set_deviceid(11);
         api::DeleteAllResponse resp;
         return t.Call(&Stub::DeleteAll, req, &resp);
       },
       {Command::KX_CMD_DEL_OPERATOR, 1, 0, 0, {}}},
  };
  for (const Case& c : cases) {
    // Each form runs once alone and once as Multi to the same device, and both must send the
    // identical packet.
    for (bool multi : {false, true}) {
      SCOPED_TRACE(c.name + (multi ? "Multi" : ""));
      grpc::Status s = c.call(*this, multi);
      ASSERT_TRUE(s.ok()) << s.error_message();
      EXPECT_TRUE(Sent(d, c.wire));
    }
  }

  // The read.
  api::GetListRequest req;
  req.set_deviceid(11);
  api::GetListResponse resp;
  // With no reply scripted the list comes back empty; the read itself sends code 1.
  ASSERT_TRUE(Call(&Stub::GetList, req, &resp).ok());
  EXPECT_EQ(resp.operators_size(), 0);
  EXPECT_TRUE(Sent(d, {Command::KX_CMD_GET_OPERATOR, 1, 0, 1, {}}));
}

TEST_P(OperatorTest, GetListDecodesRecordsAndRefusesACutReply) {
  simdev::SimDevice& d = Connect(12);
  api::GetListRequest req;
  req.set_deviceid(12);
  api::GetListResponse resp;

  // A level without a name keeps its number; an ID that is not UTF-8 is
  // repaired; the reply may come in fragments.
  d.ScriptOnce(Command::KX_CMD_GET_OPERATOR,
               {.payload = Join({Record("admin", 1), Record("caf\xC3", 7)}), .fragments = 2});
  grpc::Status s = Call(&Stub::GetList, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_EQ(resp.operators_size(), 2);
  EXPECT_EQ(resp.operators(0).userid(), "admin");
  EXPECT_EQ(resp.operators(0).level(), ruvo::auth::OPERATOR_LEVEL_ADMIN);
  EXPECT_EQ(resp.operators(1).userid(), "caf");
  // Level 7 has no enum name but keeps its number, and "caf\xC3" loses its cut byte.
  EXPECT_EQ(static_cast<int>(resp.operators(1).level()), 7);

  Bytes cut = Record("admin", 1);
  // 40 bytes are one record plus 4, so the second record is short and the whole read fails.
  cut.resize(40, 0);
  d.ScriptOnce(Command::KX_CMD_GET_OPERATOR, {.payload = cut});
  s = Call(&Stub::GetList, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Invalid operator list data: unexpected EOF");

  // A device error on the read is prefixed with the read's context, unlike the add below.
  d.ScriptOnce(Command::KX_CMD_GET_OPERATOR, {.code = 0x0100});
  s = Call(&Stub::GetList, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(), "Cannot get operator: ")) << s.error_message();
}

TEST_P(OperatorTest, DeviceFailuresAndMissingDevices) {
  simdev::SimDevice& d = Connect(13);
  d.ScriptOnce(Command::KX_CMD_SET_OPERATOR, {.code = 0x0100});
  api::AddRequest add;
  add.set_deviceid(13);
  *add.add_operators() = Op("op1", 1);
  api::AddResponse add_resp;
  grpc::Status s = Call(&Stub::Add, add, &add_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // The transport's own text, not wrapped.
  EXPECT_TRUE(absl::StartsWith(s.error_message(), "Packet error: 256: ")) << s.error_message();

  api::DeleteAllRequest del;
  // Device 99 is not connected.
  del.set_deviceid(99);
  api::DeleteAllResponse del_resp;
  s = Call(&Stub::DeleteAll, del, &del_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
}

TEST_P(OperatorTest, DeleteAllMultiReportsTheUnconnectedDevice) {
  simdev::SimDevice& d = Connect(21);
  api::DeleteAllMultiRequest req;
  req.add_deviceids(21);
  req.add_deviceids(22);
  api::DeleteAllMultiResponse resp;
  grpc::Status s = Call(&Stub::DeleteAllMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  const auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].deviceid(), 22u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  // Device 21 still received the delete-all packet despite the other device's failure.
  EXPECT_TRUE(Sent(d, {Command::KX_CMD_DEL_OPERATOR, 1, 0, 0, {}}));
}

TEST_P(OperatorTest, AddMultiToUnconnectedDevicesFindsNoDevice) {
  simdev::SimDevice& d = Connect(31);
  api::AddMultiRequest req;
  req.add_deviceids(32);
  req.add_deviceids(33);
  *req.add_operators() = Op("op1", 1);
  api::AddMultiResponse resp;
  // When none of the IDs is connected, the call fails as a whole and nothing is sent to the
  // connected device 31.
  grpc::Status s = Call(&Stub::AddMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_SET_OPERATOR), 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, OperatorTest, testing::Bool(), servicetest::LinkName);

}  // namespace operator_service_test
}  // namespace operatortest
