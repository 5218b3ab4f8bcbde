#pragma once

// Device bytes of event logs for tests and benchmarks: 48-byte event records
// and extended log records built part by part.

#include <cstdint>
#include <string_view>
#include <vector>

#include "proto/command/event/data/event.h"
#include "util/conv/bytes.h"
#include "util/conv/record.h"

namespace eventtest {

using Bytes = std::vector<uint8_t>;
namespace data = proto::command::event::data;

inline data::KXEvent Event(uint32_t id, uint32_t device, uint16_t code, std::string_view user = "") {
  data::KXEvent e;
  e.ID = id;
  e.Timestamp = 1000 + id;
  e.DeviceID = device;
  e.Code = code;
  std::copy(user.begin(), user.end(), e.EntityID.begin());
  return e;
}

inline Bytes Record(const data::KXEvent& e) { return util::conv::ToBytes(e); }

// `n` consecutive records from `first_id`, back to back.
inline Bytes Records(uint32_t first_id, uint32_t n, uint32_t device = 1, uint16_t code = 0x1000) {
  Bytes out;
  for (uint32_t i = 0; i < n; ++i) {
    Bytes r = Record(Event(first_id + i, device, code, "user"));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// One extended record assembled from parts.
class ExtRecord {
 public:
  explicit ExtRecord(uint32_t id) : id_(id) {}

  ExtRecord& Info(uint32_t timestamp, uint32_t device, uint16_t code) {
    Bytes d;
    util::conv::Writer w(d);
    w.U32(timestamp);
    w.U32(device);
    w.U16(code);
    w.Zeros(2);
    return Part(data::kExtPartInfo, d);
  }
  ExtRecord& User(std::string_view user) {
    Bytes d(32, 0);
    std::copy(user.begin(), user.end(), d.begin());
    return Part(data::kExtPartUserID, d);
  }
  ExtRecord& U32Part(uint32_t mask, uint32_t v) {
    Bytes d;
    util::conv::Writer(d).U32(v);
    return Part(mask, d);
  }
  ExtRecord& Key(uint8_t key) { return Part(data::kExtPartTNAKey, Bytes{key}); }
  ExtRecord& Part(uint32_t mask, const Bytes& d) {
    util::conv::Writer w(parts_);
    w.U32(mask);
    w.U32(static_cast<uint32_t>(d.size()));
    w.Bytes(d);
    return *this;
  }
  // The record's bytes; `size` overrides the head's total part length.
  Bytes Build(int64_t size = -1) const {
    Bytes out;
    util::conv::Writer w(out);
    w.U32(id_);
    w.U32(0);
    w.U32(size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(parts_.size()));
    w.Bytes(parts_);
    return out;
  }

 private:
  uint32_t id_;
  Bytes parts_;
};

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

}  // namespace eventtest
