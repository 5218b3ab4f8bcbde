// Matching requests a device sends for a server's decision: decoded from the
// header fields and the payload, then made the API message the subscriber
// receives (user IDs must be valid UTF-8).

#include <algorithm>
#include <string>

#include "fuzz/fuzz_target.h"
#include "gateway/service/server/impl/convert.h"
#include "proto/command/server/data/request.h"
#include "util/conv/bytes.h"

namespace {

using proto::packet::Command;
namespace srv = proto::command::server::data;

// The last entry is a raw value rather than one of the four named commands, so a command outside
// the known set reaches DecodeRequest as well.
constexpr Command kCommands[] = {Command::KX_CMD_SERVER_VERIFY, Command::KX_CMD_SERVER_IDENTIFY,
                                 Command::KX_CMD_CHECK_APB_VIOLATION, Command::KX_CMD_QUERY_USER_PHRASE,
                                 static_cast<Command>(0x2013)};

// Input layout: command index (u8), Param1, Param2, PayloadSize (u32 each),
// then the payload.
fuzz::Bytes Input(uint8_t command, uint32_t param1, uint32_t param2, const fuzz::Bytes& payload,
                  uint32_t payload_size) {
  // The declared payload_size is written separately from the payload itself, so a seed can declare
  // a size that differs from the bytes sent. For example, it can declare 20 for a 32-byte payload.
  fuzz::Bytes out{command};
  util::conv::Writer w(out);
  w.U32(param1);
  w.U32(param2);
  w.U32(payload_size);
  w.Bytes(payload);
  return out;
}

fuzz::Bytes Padded(const char* text, size_t n) {
  fuzz::Bytes out(text, text + std::char_traits<char>::length(text));
  out.resize(n, 0);
  return out;
}

}  // namespace

FUZZ_TARGET(server_request) {
  // 13 bytes are the index byte plus three u32 fields; shorter inputs cannot fill the header.
  if (data.size() < 13) {
    return;
  }
  util::conv::Reader r(data.subspan(1));
  proto::packet::PacketHeader h;
  // The first byte picks the command modulo five. For example, 7 % 5 = 2 selects
  // KX_CMD_CHECK_APB_VIOLATION.
  h.Command = kCommands[data[0] % std::size(kCommands)];
  h.Param1 = r.U32();
  h.Param2 = r.U32();
  h.PayloadSize = r.U32();
  const auto rest = data.subspan(13);
  const proto::packet::SimplePacket packet(h, proto::packet::SharedBytes(fuzz::Bytes(rest.begin(), rest.end())));
  const auto req = srv::DecodeRequest(packet);
  if (!req.ok()) {
    return;
  }
  // The expected data length is the declared size clamped to the bytes present. For the first seed
  // that is min(20, 32) = 20.
  const size_t size = std::min<size_t>(h.PayloadSize, rest.size());
  // The chain takes the first request member that is set and falls through to UserPhraseReq.
  const srv::Bytes& got = req->VerifyReq       ? req->VerifyReq->Data
                          : req->IdentifyReq   ? req->IdentifyReq->Data
                          : req->APBReq        ? req->APBReq->Data
                                               : req->UserPhraseReq->UserID;
  FUZZ_CHECK(got.size() == size);
  // A decoded APB request must carry at least kAPBUserIDSize bytes.
  FUZZ_CHECK(!req->APBReq || size >= srv::kAPBUserIDSize);
  fuzz::CheckParses(gateway::service::server::impl::ConvertToServerRequest(*req));
}

FUZZ_SEEDS(server_request) {
  // Two 32-byte zero-padded IDs back to back; the second contains 0xFF, a byte that is never valid
  // in UTF-8.
  fuzz::Bytes dual = Padded("17", 32);
  const fuzz::Bytes second = Padded("42\xFF", 32);
  dual.insert(dual.end(), second.begin(), second.end());
  return {Input(0, 0, 0x102, fuzz::Bytes(32, 0xC5), 20), Input(0, 1, 0, Padded("ab\xFE", 32), 32),
          Input(1, 2, 0, fuzz::Bytes(48, 7), 48),         Input(2, 0, 1, dual, 64),
          Input(2, 0, 2, Padded("17", 31), 31),            Input(3, 0, 0, Padded("alice", 32), 32),
          Input(4, 0, 0, {}, 0)};
}
