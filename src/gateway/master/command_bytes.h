#pragma once

// A command as it comes off the command stream: its bytes, parsed here
// rather than by gRPC, so that a command that does not parse has a cause of
// its own (gRPC only reports a failed read, and leaves the call open).

#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "orvelin/service/master/master.pb.h"

namespace grpc {
class ByteBuffer;
}  // namespace grpc

namespace google::protobuf {
class Descriptor;
namespace io {
class ZeroCopyInputStream;
}  // namespace io
}  // namespace google::protobuf

namespace gateway::master {

// The CommandRequest in `bytes`, or kInvalidArgument with the cause: "cannot
// parse a command of <n> bytes: <fault>", the fault naming what no encoding of
// the message may hold (a field of a wire type that does not exist, a field
// cut short, text that is not valid UTF-8, as "field <full name> ..."). A
// command that fails the check is never handed to the protobuf parser.
absl::StatusOr<ruvo::master::CommandRequest> ParseCommand(grpc::ByteBuffer& bytes);

// The first fault of `input` as an encoding of `message`, empty when there is
// none; reads `input` to its end. Text fields of nested messages are checked
// as the protobuf parser checks them; bytes and unknown fields are skipped.
std::string EncodingFault(const google::protobuf::Descriptor& message, google::protobuf::io::ZeroCopyInputStream& input);
std::string EncodingFault(const google::protobuf::Descriptor& message, std::string_view bytes);

}  // namespace gateway::master
