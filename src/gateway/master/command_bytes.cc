/*
 * Checks a command's bytes against its message descriptor before protobuf parses them, so that a
 * malformed command gets a cause of its own. Fault walks the tags one by one. It skips scalars,
 * bytes and unknown fields with SkipField, reads declared string fields to test their UTF-8, and
 * recurses into declared message fields under a pushed limit. EncodingFault wraps a stream or a
 * byte view for it. ParseCommand runs the check over the gRPC buffer and only then parses the same
 * buffer again with a fresh reader.
 */
#include "gateway/master/command_bytes.h"

#include <cstdint>

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include "absl/strings/str_format.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "google/protobuf/wire_format_lite.h"
#include "util/conv/utf8.h"

namespace gateway::master {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

// Nesting beyond this is refused, as the protobuf parser refuses it.
constexpr int kMaxDepth = 100;

// The fault of the fields up to the stream's current limit.
std::string Fault(const Descriptor& message, CodedInputStream& in, int depth) {
  // Checked on entry, so the outermost message is depth 0 and a message nested 101 levels down is
  // refused before any of its tags is read.
  if (depth > kMaxDepth) {
    return absl::StrFormat("%s nests deeper than %d messages", message.full_name(), kMaxDepth);
  }
  for (;;) {
    const uint32_t tag = in.ReadTagNoLastTag();
    if (tag == 0) {
      // The end of the input or of the enclosing field (which the caller
      // checks for being cut short), or a tag of field number 0.
      return in.ConsumedEntireMessage() ? "" : "a field of number 0";
    }
    const int number = static_cast<int>(WireFormatLite::GetTagFieldNumber(tag));
    const int wire_type = static_cast<int>(WireFormatLite::GetTagWireType(tag));
    const FieldDescriptor* field = message.FindFieldByNumber(number);
    const std::string name =
        field != nullptr ? field->full_name() : absl::StrFormat("number %d of %s", number, message.full_name());
    // Wire types run from 0 to 5, and WIRETYPE_FIXED32 is 5, so a tag whose low three bits give 6
    // or 7 is refused here rather than handed to SkipField.
    if (wire_type > WireFormatLite::WIRETYPE_FIXED32) {
      return absl::StrFormat("field %s has wire type %d, which does not exist", name, wire_type);
    }
    // Only length-delimited fields declared as string or message are opened. A bytes field, an
    // unknown number, or a declared field sent with another wire type is skipped whole, and its
    // content is never checked.
    const bool nested = field != nullptr && wire_type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED &&
                        (field->type() == FieldDescriptor::TYPE_STRING ||
                         field->type() == FieldDescriptor::TYPE_MESSAGE);
    if (!nested) {
      if (!WireFormatLite::SkipField(&in, tag)) {
        return absl::StrFormat("field %s is cut short", name);
      }
      continue;
    }
    uint32_t length = 0;
    // A length above INT32_MAX would turn negative in the int casts below, so it is reported as a
    // field cut short.
    if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(INT32_MAX)) {
      return absl::StrFormat("field %s is cut short", name);
    }
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      std::string text;
      // ReadString fails when fewer than `length` bytes remain, which is how text cut short shows.
      if (!in.ReadString(&text, static_cast<int>(length))) {
        return absl::StrFormat("field %s is cut short", name);
      }
      if (!util::conv::IsValidUTF8(text)) {
        return absl::StrFormat("field %s is not valid UTF-8", name);
      }
      continue;
    }
    // With the field's length as the limit, the recursive call sees the field's end as the end of
    // its input, and ReadTag returns 0 there.
    const CodedInputStream::Limit limit = in.PushLimit(static_cast<int>(length));
    std::string inner = Fault(*field->message_type(), in, depth + 1);
    if (!inner.empty()) {
      return inner;
    }
    // A limit past the remaining input ends the inner call at the input's end with no fault. For
    // example, a field declaring 10 bytes with 4 left leaves BytesUntilLimit at 6, so the field is
    // cut short.
    if (in.BytesUntilLimit() > 0) {
      return absl::StrFormat("field %s is cut short", name);
    }
    in.PopLimit(limit);
  }
}

}  // namespace

std::string EncodingFault(const Descriptor& message, google::protobuf::io::ZeroCopyInputStream& input) {
  CodedInputStream in(&input);
  return Fault(message, in, 0);
}

std::string EncodingFault(const Descriptor& message, std::string_view bytes) {
  google::protobuf::io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()));
  return EncodingFault(message, input);
}

// The size is taken before any read, for the message. The buffer is read twice, each time through
// a new ProtoBufferReader, so that the check and the parse each start at its first byte.
absl::StatusOr<ruvo::master::CommandRequest> ParseCommand(grpc::ByteBuffer& bytes) {
  const size_t size = bytes.Length();
  std::string fault;
  {
    grpc::ProtoBufferReader reader(&bytes);
    fault = EncodingFault(*ruvo::master::CommandRequest::descriptor(), reader);
  }
  ruvo::master::CommandRequest request;
  if (fault.empty()) {
    grpc::ProtoBufferReader reader(&bytes);
    if (request.ParseFromZeroCopyStream(&reader)) {
      return request;
    }
    // Reached only when the check found no fault and the parser still failed, so the cause can
    // name only the message type.
    fault = "not a valid " + ruvo::master::CommandRequest::descriptor()->full_name();
  }
  return absl::InvalidArgumentError(absl::StrFormat("cannot parse a command of %d bytes: %s", size, fault));
}

}  // namespace gateway::master
