#pragma once

// Bytes a command sends unchanged (a firmware image, a language pack): the
// device payload made from them. Where the caller owns the request they come
// in (a command of the master, which the link has read and nobody else sees),
// it lends them for the command's run: the payload is then the request's own
// buffer, taken out of its string, instead of a copy. The request is held
// once, and goes as soon as the payload has been written to every device it
// goes to. A request that is not lent (the gRPC API's, which is const) is
// copied.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "proto/packet/shared_bytes.h"
#include "util/mem/ledger.h"

namespace proto::packet {

// While alive, PayloadOf on this thread shares `bytes` instead of copying
// them: the first such call takes them out of their string (which then reads
// empty) into a buffer that carries `charge` and lives as long as a handle to
// it, not longer: the scope keeps none. An implementation therefore takes its
// payload once and shares that handle (a later call, once the buffer has
// gone, gets no bytes). The string must outlive the scope. Scopes nest; the
// innermost lends.
class LentBytes {
 public:
  LentBytes(std::string& bytes, util::mem::Charge charge);
  ~LentBytes();
  LentBytes(const LentBytes&) = delete;
  LentBytes& operator=(const LentBytes&) = delete;

  // Whether the bytes were taken.
  bool taken() const { return taken_; }

 private:
  friend SharedBytes PayloadOf(std::span<const uint8_t> bytes);

  std::string& bytes_;
  const uint8_t* const data_;  // where the bytes lie, before and after they are taken
  const size_t size_;
  util::mem::Charge charge_;
  bool taken_ = false;
  std::weak_ptr<const void> owner_;  // of the bytes once taken
  LentBytes* outer_;
};

// The payload for `bytes` (of a request) that a command sends as they are:
// the lent bytes themselves when `bytes` are they (LentBytes), else a copy.
SharedBytes PayloadOf(std::span<const uint8_t> bytes);
inline SharedBytes PayloadOf(const std::string& bytes) {
  return PayloadOf(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace proto::packet
