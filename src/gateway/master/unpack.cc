#include "gateway/master/row.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "gateway/master/dispatch.h"
#include "gateway/master/response.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/reflection.h"
#include "google/protobuf/wire_format_lite.h"
#include "util/mem/pages.h"

namespace gateway::master {

namespace gpb = ::google::protobuf;

ruvo::master::CommandResponse Unpack(ruvo::master::CommandRequest& command, gpb::Message* target,
                                     const gpb::FieldDescriptor** taken) {
  if (taken != nullptr) {
    *taken = nullptr;
  }
  if (!command.has_request()) {
    return GetCommandResponse(command, target);
  }
  std::string packed = std::move(*command.mutable_request()->mutable_value());
  std::string().swap(*command.mutable_request()->mutable_value());
  // The checks of the type URL, with nothing to parse yet.
  ruvo::master::CommandResponse out = GetCommandResponse(command, target);
  if (!out.has_response() && !ParsePacked(packed, target, kTakeFieldFrom, taken)) {
    // Undecodable: answered (and logged) as GetCommandResponse answers it.
    *command.mutable_request()->mutable_value() = std::move(packed);
    out = GetCommandResponse(command, target);
    util::mem::FreeString(*command.mutable_request()->mutable_value());
  }
  util::mem::FreeString(packed);
  return out;
}

void ReleaseLargeFields(const gpb::Message& request) {
  const gpb::Descriptor* type = request.GetDescriptor();
  const gpb::Reflection* reflection = request.GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const gpb::FieldDescriptor* field = type->field(i);
    if (field->type() != gpb::FieldDescriptor::TYPE_BYTES || field->is_repeated()) {
      continue;
    }
    std::string scratch;
    const std::string& bytes = reflection->GetStringReference(request, field, &scratch);
    if (&bytes != &scratch) {
      util::mem::ReleasePages(const_cast<char*>(bytes.data()), bytes.capacity());
    }
  }
}

namespace {

// Whether the length of a field, read as `size` from [from, to) of `bytes`,
// is one the protobuf parser takes: at most 5 bytes, the fifth below 8, and
// below 2 GiB with room for the parser's margin.
bool SizeAsParsed(const std::string& bytes, size_t from, size_t to, uint32_t size) {
  if (to - from > 5) {
    return false;
  }
  if (to - from == 5 && static_cast<uint8_t>(bytes[from + 4]) >= 8) {
    return false;
  }
  return size <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - 16);
}

}  // namespace

bool ParsePacked(std::string& packed, gpb::Message* target, size_t take_from, const gpb::FieldDescriptor** taken) {
  if (taken != nullptr) {
    *taken = nullptr;
  }
  take_from = std::max<size_t>(take_from, 1);
  if (packed.size() < take_from || packed.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    if (!target->ParseFromString(packed)) {
      return false;
    }
    target->DiscardUnknownFields();
    return true;
  }
  // One pass over the top-level fields (nothing is copied): the place of
  // every occurrence of a bytes field that could be taken, and of every
  // length-delimited field the type does not know, which is left out of the
  // parse instead of being copied into the message only to be discarded.
  // What is left out is only ever bytes the parser does not look into.
  struct Place {
    const gpb::FieldDescriptor* field = nullptr;
    size_t tag_at = 0, data_at = 0, size = 0;
    int count = 0;
  };
  struct Range {
    size_t from = 0, to = 0;
  };
  absl::flat_hash_map<int, Place> places;
  std::vector<Range> unknown;
  const gpb::Descriptor* type = target->GetDescriptor();
  gpb::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(packed.data()), static_cast<int>(packed.size()));
  for (;;) {
    const size_t tag_at = static_cast<size_t>(in.CurrentPosition());
    const uint32_t tag = in.ReadTag();
    if (tag == 0) {
      if (tag_at != packed.size()) {
        return target->ParseFromString(packed);  // malformed: refused as a whole parse refuses it
      }
      break;
    }
    const int number = gpb::internal::WireFormatLite::GetTagFieldNumber(tag);
    // A tag the parser refuses (longer than 5 bytes, field number 0): a
    // field around it is never left out, so the whole parse says so.
    if (static_cast<size_t>(in.CurrentPosition()) - tag_at > 5 || number == 0) {
      return target->ParseFromString(packed);
    }
    const gpb::FieldDescriptor* field = type->FindFieldByNumber(number);
    if (gpb::internal::WireFormatLite::GetTagWireType(tag) !=
        gpb::internal::WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      // Parsed as it stands (and checked as the parser checks it).
      if (!gpb::internal::WireFormatLite::SkipField(&in, tag)) {
        return target->ParseFromString(packed);
      }
      continue;
    }
    const size_t size_at = static_cast<size_t>(in.CurrentPosition());
    uint32_t size = 0;
    if (!in.ReadVarint32(&size) || !SizeAsParsed(packed, size_at, static_cast<size_t>(in.CurrentPosition()), size)) {
      return target->ParseFromString(packed);
    }
    const size_t data_at = static_cast<size_t>(in.CurrentPosition());
    if (!in.Skip(static_cast<int>(size))) {
      return target->ParseFromString(packed);
    }
    if (field == nullptr) {
      unknown.push_back({tag_at, data_at + size});
    } else if (field->type() == gpb::FieldDescriptor::TYPE_BYTES && !field->is_repeated() &&
               field->containing_oneof() == nullptr) {
      Place& p = places[number];
      p = Place{field, tag_at, data_at, size, p.count + 1};
    }
  }
  const Place* take = nullptr;
  for (const auto& [number, p] : places) {
    if (p.count == 1 && p.size >= take_from && (take == nullptr || p.size > take->size)) {
      take = &p;
    }
  }
  // Everything else is parsed as usual; the field then takes the bytes (set
  // last, it ends as a whole parse would leave it: it occurs once, in no
  // oneof).
  std::vector<Range> left_out = std::move(unknown);
  if (take != nullptr) {
    left_out.push_back({take->tag_at, take->data_at + take->size});
    std::sort(left_out.begin(), left_out.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
  }
  bool parsed;
  if (left_out.empty()) {
    parsed = target->ParseFromString(packed);
  } else {
    size_t kept = packed.size();
    for (const Range& r : left_out) {
      kept -= r.to - r.from;
    }
    std::string rest;
    rest.reserve(kept);
    size_t at = 0;
    for (const Range& r : left_out) {
      rest.append(packed, at, r.from - at);
      at = r.to;
    }
    rest.append(packed, at, std::string::npos);
    parsed = target->ParseFromString(rest);
  }
  if (!parsed) {
    return false;
  }
  target->DiscardUnknownFields();  // those nested deeper, and known numbers of another wire type
  if (take != nullptr) {
    std::memmove(packed.data(), packed.data() + take->data_at, take->size);
    packed.resize(take->size);
    target->GetReflection()->SetString(target, take->field, std::move(packed));
    if (taken != nullptr) {
      *taken = take->field;
    }
  }
  util::mem::FreeString(packed);
  return true;
}

RequestScope::RequestScope(const CommandContext& ctx, gpb::Message& request, const gpb::FieldDescriptor* taken) {
  std::shared_ptr<util::mem::Ledger> ledger;
  if (ctx.request != nullptr && ctx.request->ledger() != nullptr) {
    ledger = ctx.request->ledger();
    // The new charge before the old goes: the count never dips below what
    // is held.
    parsed_ = ledger->Take(request.SpaceUsedLong());
    ctx.request->Reset();
  }
  if (taken != nullptr) {
    // The request is the link's own (the implementation sees it const): the
    // field's string may be lent.
    std::string scratch;
    auto& bytes = const_cast<std::string&>(request.GetReflection()->GetStringReference(request, taken, &scratch));
    if (&bytes != &scratch) {
      lent_.emplace(bytes, parsed_.Split(bytes.capacity()));
    }
  }
  if (ledger != nullptr) {
    scope_.emplace(std::move(ledger));
  }
}

RequestScope::~RequestScope() = default;

}  // namespace gateway::master
