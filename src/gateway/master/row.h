#pragma once

// How a dispatch row is written: one template derives the request and
// response types from the implementation's member function, unpacks, calls
// and packs. A row names the Impls member that holds the implementation, the
// member function, and the entry's error text:
//
//   One<&Impls::device, &DeviceImpl::Reboot>("Cannot reboot"),
//   Multi<&Impls::device, &DeviceImpl::RebootMulti>("Cannot reboot"),
//
// A Multi row replaces the request's deviceIDs with the envelope's (an empty
// envelope list stays empty) and answers a failure with every per-device
// entry the implementation's status carries; a single-device row passes the
// request as it came and answers a failure without entries. Every failure of
// the implementation is answered with code 13 and
// "<error text>: rpc error: code = <Name> desc = <status message>".

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "gateway/master/dispatch.h"
#include "gateway/master/response.h"
#include "google/protobuf/message.h"
#include "proto/packet/lent_bytes.h"
#include "util/mem/ledger.h"

namespace gateway::master {

template <typename M>
struct ImplMethod;
template <typename C, typename Req, typename Resp>
struct ImplMethod<absl::StatusOr<Resp> (C::*)(const Req&)> {
  using Impl = C;
  using Request = Req;
  using Response = Resp;
};

// The answer to a call that has returned: `response` packed when `status` is
// OK, otherwise the code 13 ErrorResponse (with the status's per-device
// entries when `multi`). `out` is the answer GetCommandResponse started.
ruvo::master::CommandResponse Finish(ruvo::master::CommandResponse out, const absl::Status& status,
                                     const google::protobuf::Message* response, bool multi,
                                     const char* error_text);

// GetCommandResponse, taking the packed bytes of `command`: they are gone
// once unpacked, so a large upload is held once, in `target`. From
// kTakeFieldFrom bytes on, the largest bytes field of `target` that the
// packed request holds once (outside any oneof) is not copied out of them:
// the packed bytes become its value (one move within memory already
// touched, where a copy would take as many fresh pages again).
// `taken`, when given, is set to the field so taken (null when none).
inline constexpr size_t kTakeFieldFrom = size_t{1} << 20;
ruvo::master::CommandResponse Unpack(ruvo::master::CommandRequest& command, google::protobuf::Message* target,
                                     const google::protobuf::FieldDescriptor** taken = nullptr);

// Parses `packed` (the encoding of a message of target's type) into `target`
// as ParseFromString does, without the fields target's type does not know
// (as DiscardUnknownFields leaves it: no implementation reads them, and a
// large one, from a master of a later schema, would be one more copy of the
// request), taking the largest singular bytes field outside any oneof that
// occurs once with at least `take_from` (at least 1) bytes out of `packed`
// as described at Unpack (`taken`, when given, is set to that field, or
// null). From `take_from` bytes on, top-level fields the type does not know
// are skipped rather than parsed. `packed` is consumed on success and left
// as it was on failure.
bool ParsePacked(std::string& packed, google::protobuf::Message* target, size_t take_from = kTakeFieldFrom,
                 const google::protobuf::FieldDescriptor** taken = nullptr);

// What an unpacked request takes while its implementation runs, for the
// scope's life. The request as read (CommandContext::request) is handed back,
// and its ledger charged instead with what the unpacked request takes (as
// protobuf reports it). The bytes field taken out of the packed request
// (`taken`, a firmware image) is lent to the implementation
// (proto/packet/lent_bytes.h): the device payload it makes of them is those
// bytes, with their share of the charge, until written to every device. Any
// other device payload the implementation makes on this thread is charged
// as it is made (util::mem::ChargeScope). Without a charge in `ctx`, the
// bytes are lent all the same, and nothing is counted.
class RequestScope {
 public:
  RequestScope(const CommandContext& ctx, google::protobuf::Message& request,
               const google::protobuf::FieldDescriptor* taken);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  util::mem::Charge parsed_;
  std::optional<proto::packet::LentBytes> lent_;
  std::optional<util::mem::ChargeScope> scope_;
};

// Hands back to the system the pages of the large bytes fields of `request`
// (util/mem/pages.h), which is about to be destroyed: their contents are
// gone. A large upload from the master is used once; freed, it would stay
// resident in the heap it came from.
void ReleaseLargeFields(const google::protobuf::Message& request);

template <auto Field, auto Method, bool IsMulti>
ruvo::master::CommandResponse Forward(const CommandContext& ctx, ruvo::master::CommandRequest& command,
                                      const char* error_text) {
  using M = ImplMethod<decltype(Method)>;
  typename M::Request request;
  const google::protobuf::FieldDescriptor* taken = nullptr;
  ruvo::master::CommandResponse out = Unpack(command, &request, &taken);
  if (out.has_response()) {
    return out;
  }
  if constexpr (IsMulti) {
    request.mutable_deviceids()->Assign(command.deviceids().begin(), command.deviceids().end());
  }
  typename M::Impl* impl = ctx.impls->*Field;
  absl::StatusOr<typename M::Response> result = [&] {
    RequestScope scope(ctx, request, taken);
    return (impl->*Method)(request);
  }();
  ReleaseLargeFields(request);
  return Finish(std::move(out), result.status(), result.ok() ? &*result : nullptr, IsMulti, error_text);
}

template <auto Field>
bool Present(const Impls& impls) {
  return impls.*Field != nullptr;
}

template <auto Field, auto Method>
constexpr Row One(const char* error_text) {
  using M = ImplMethod<decltype(Method)>;
  return {&M::Request::descriptor, &M::Response::descriptor, false, error_text, &Forward<Field, Method, false>,
          &Present<Field>};
}

template <auto Field, auto Method>
constexpr Row Multi(const char* error_text) {
  using M = ImplMethod<decltype(Method)>;
  return {&M::Request::descriptor, &M::Response::descriptor, true, error_text, &Forward<Field, Method, true>,
          &Present<Field>};
}

}  // namespace gateway::master
