#pragma once

// One API request through both roads of a gateway under a master: its gRPC
// API and the master's command stream. Both must give the same result: the
// same response, or the same failure (the master's answer carries the
// entry's context, the status as "rpc error: code = <Name> desc = <text>"
// and the same per-device entries).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "gateway/master/dispatch.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/message.h"
#include "orvelin/service/master/master.pb.h"

namespace mastertest {

class FakeMaster;

// The served method whose request is `type`, or null.
const google::protobuf::MethodDescriptor* MethodOf(const google::protobuf::Descriptor* type);
// The dispatch row of `type`, or null.
const gateway::master::Row* RowOf(const google::protobuf::Descriptor* type);

// Calls `method` through the gRPC API; the response's bytes when it succeeds.
grpc::Status ApiCall(grpc::Channel& channel, const google::protobuf::MethodDescriptor& method,
                     const google::protobuf::Message& request, std::string* response);

// Whether the master's `answer` is what the API gave (`api`, `api_response`)
// for the same request. `envelope`: the devices of a Multi call; a call the
// API refuses as NotFound "No device found" carries, over the master, one
// "Not found" entry per device of the envelope.
testing::AssertionResult SameResult(const gateway::master::Row& row, const grpc::Status& api,
                                    const std::string& api_response, const ruvo::master::CommandResponse& answer,
                                    const std::vector<uint32_t>& envelope);

// Sends `request` through the gRPC API (a Multi request with `devices` as its
// deviceIDs) and then through `master` (with `devices` as the envelope),
// and checks SameResult. The API's status is returned.
grpc::Status ExpectSameThroughBoth(grpc::Channel& channel, FakeMaster& master, const google::protobuf::Message& request,
                                   const std::vector<uint32_t>& devices = {});

}  // namespace mastertest
