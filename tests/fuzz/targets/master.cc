// Commands from the master: the check of a command's bytes before they are
// parsed, the dispatch key taken from a type URL, and a
// packed request unpacked into the message type its type URL names (any
// message of the schema; an unknown name is unpacked into a fixed type,
// which must refuse it).

#include <memory>
#include <string>

#include "fuzz/fuzz_target.h"
#include "gateway/master/command_bytes.h"
#include "gateway/master/response.h"
#include "gateway/master/row.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/dynamic_message.h"
#include "google/protobuf/util/message_differencer.h"
#include "orvelin/service/display/display.pb.h"
#include "orvelin/service/connect/connect.pb.h"
#include "orvelin/service/master/master.pb.h"
#include "orvelin/service/user/user.pb.h"

namespace {

namespace gpb = ::google::protobuf;

fuzz::Bytes Encoded(const gpb::Message& m) {
  const std::string s = m.SerializeAsString();
  return fuzz::Bytes(s.begin(), s.end());
}

ruvo::master::CommandRequest Wrapped(const gpb::Message& m, const std::string& prefix) {
  ruvo::master::CommandRequest r;
  r.set_requestid(1);
  r.add_deviceids(7);
  r.mutable_request()->set_type_url(prefix + m.GetDescriptor()->full_name());
  m.SerializeToString(r.mutable_request()->mutable_value());
  return r;
}

}  // namespace

FUZZ_TARGET(master_request_key) {
  const std::string_view url(reinterpret_cast<const char*>(data.data()), data.size());
  const std::string_view key = gateway::master::RequestKey(url);
  // The key is the end of the URL and holds no "/".
  if (key.size() > url.size() || url.substr(url.size() - key.size()) != key ||
      key.find('/') != std::string_view::npos) {
    abort();
  }
}

FUZZ_SEEDS(master_request_key) {
  const std::string urls[] = {"type.googleapis.com/ruvo.user.GetListRequest", "orvelin.sdk/", "ruvo.door.UnlockRequest",
                              "a/b//c", ""};
  std::vector<fuzz::Bytes> out;
  for (const std::string& u : urls) {
    out.emplace_back(u.begin(), u.end());
  }
  return out;
}

FUZZ_TARGET(master_command_unpack) {
  ruvo::master::CommandRequest request;
  if (!request.ParseFromArray(data.data(), static_cast<int>(data.size()))) {
    return;
  }
  const std::string name(gateway::master::RequestKey(request.request().type_url()));
  const gpb::Descriptor* type = gpb::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
  if (type == nullptr) {
    type = ruvo::connect::GetDeviceListRequest::descriptor();
  }
  std::unique_ptr<gpb::Message> target(gpb::MessageFactory::generated_factory()->GetPrototype(type)->New());
  // The dispatch rows' parse, which takes a bytes field out of the packed
  // bytes (here from any size), agrees with a whole parse.
  {
    std::unique_ptr<gpb::Message> whole(target->New()), taken(target->New());
    std::string packed = request.request().value();
    const bool whole_ok = whole->ParseFromString(packed);
    whole->DiscardUnknownFields();  // the rows' parse keeps none
    const bool taken_ok = gateway::master::ParsePacked(packed, taken.get(), 1);
    if (whole_ok != taken_ok || (whole_ok && !gpb::util::MessageDifferencer::Equals(*whole, *taken)) ||
        (!taken_ok && packed != request.request().value())) {
      abort();
    }
  }
  ruvo::master::CommandResponse out = gateway::master::GetCommandResponse(request, target.get());
  if (out.requestid() != request.requestid()) {
    abort();
  }
  if (out.has_response()) {
    // Refused: an ErrorResponse of code 3.
    ruvo::master::ErrorResponse err;
    if (!err.ParseFromString(out.response().value()) || err.code() != 3) {
      abort();
    }
    return;
  }
  if (type->full_name() != name) {
    abort();  // an unknown name was accepted
  }
  // What unpacked re-encodes to bytes that unpack to the same message.
  std::unique_ptr<gpb::Message> again(target->New());
  if (!again->ParseFromString(target->SerializeAsString()) ||
      again->SerializeAsString() != target->SerializeAsString()) {
    abort();
  }
}

FUZZ_SEEDS(master_command_unpack) {
  ruvo::user::GetListRequest list;
  list.set_deviceid(1234);
  ruvo::connect::SetAcceptFilterRequest filter;
  filter.mutable_filter()->add_deviceids(5);
  filter.mutable_filter()->add_ipaddrs("192.0.2.1");
  ruvo::master::CommandRequest bad_url;
  bad_url.mutable_request()->set_type_url("x/ruvo..Bad");
  ruvo::master::CommandRequest bad_value = Wrapped(list, "");
  bad_value.mutable_request()->set_value("\xff\xff");
  ruvo::display::UpdateLanguagePackMultiRequest pack;
  pack.add_deviceids(3);
  pack.set_data(std::string(300, 'p'));
  return {Encoded(Wrapped(list, "type.googleapis.com/")), Encoded(Wrapped(filter, "orvelin.sdk/")),
          Encoded(Wrapped(pack, "orvelin.sdk/")),
          Encoded(Wrapped(list, "")), Encoded(bad_url), Encoded(bad_value), Encoded(ruvo::master::CommandRequest())};
}

// The check of a command's bytes never refuses what the protobuf parser
// takes (that would end a session for a good command); what it passes, the
// parser takes too, unless the check ran out of nothing.
FUZZ_TARGET(master_command_bytes) {
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  const std::string fault = gateway::master::EncodingFault(*ruvo::master::CommandRequest::descriptor(), bytes);
  ruvo::master::CommandRequest request;
  const bool parsed = request.ParseFromArray(data.data(), static_cast<int>(data.size()));
  if (!fault.empty() && parsed) {
    std::fprintf(stderr, "refused what parses: %s\n", fault.c_str());
    abort();
  }
}

FUZZ_SEEDS(master_command_bytes) {
  ruvo::user::GetListRequest list;
  list.set_deviceid(1234);
  // A type URL that is not UTF-8, patched into the encoding (the encoder
  // would complain).
  std::string bad_url = Wrapped(list, "orvelin.sdk/").SerializeAsString();
  const size_t at = bad_url.find("orvelin.sdk/") + 12;
  bad_url[at] = '\xff';
  bad_url[at + 1] = '\xfe';
  std::string wire7 = Wrapped(list, "").SerializeAsString();
  wire7.push_back(static_cast<char>((5 << 3) | 7));
  std::string cut = Wrapped(list, "type.googleapis.com/").SerializeAsString();
  cut.resize(cut.size() - 2);
  return {Encoded(Wrapped(list, "type.googleapis.com/")), fuzz::Bytes(bad_url.begin(), bad_url.end()),
          fuzz::Bytes(wire7.begin(), wire7.end()),
          fuzz::Bytes(cut.begin(), cut.end()), fuzz::Bytes{0x00}, fuzz::Bytes{}};
}
