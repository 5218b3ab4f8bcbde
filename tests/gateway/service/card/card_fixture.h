#pragma once

// End-to-end fixture of the Card service: the service fixture template over
// CardGraph, and helpers shared by its tests.

#include <string>
#include <vector>

#include "orvelin/service/card/card.grpc.pb.h"
#include "proto/config/config.h"
#include "support/card/card_graph.h"
#include "support/service/service_fixture.h"

namespace cardtest {

using proto::packet::Command;
using servicetest::kCmdMs;
using servicetest::LinkName;
using simdev::Bytes;
using simdev::Reply;
using test_support::config::ConfigPayload;
using namespace std::chrono_literals;
using Stub = ruvo::card::Card::Stub;
namespace api = ruvo::card;

class CardServiceTest : public servicetest::ServiceTest<CardGraph> {
 protected:
  // Call with the response optional.
  template <typename Req, typename Resp>
  grpc::Status Invoke(grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*), const Req& req,
                      Resp* resp = nullptr) {
    Resp local;
    return Call(rpc, req, resp != nullptr ? resp : &local);
  }
};

inline std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace cardtest
