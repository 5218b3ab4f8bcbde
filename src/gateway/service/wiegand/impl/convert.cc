/*
 * Converts a Wiegand configuration between the API messages and the device records, in both
 * directions, and checks each side before it is converted. Writing, ValidateWiegandConfig vets the
 * API message; ToKXWiegandConfig then picks the single-format or the multi-format form, and in the
 * multi form SlotFiller puts the formats into slots and sets the selector masks and CSN index.
 * Reading, CheckWiegandRecords vets the records; ToWiegandConfig then walks the masks with
 * ForEachSlot and turns each slot back into a format. Below both sit MakeBitField and GetBitArray,
 * which map one bit per byte onto the right-aligned, most-significant-first device bit field.
 */
#include "gateway/service/wiegand/impl/convert.h"

#include <algorithm>
#include <set>

#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::wiegand::impl {
namespace {

constexpr uint32_t kMaxBits = data::kWiegandFieldBits;
constexpr int kMaxFormats = data::kMaxWiegandFormats;

// Bits run most significant first within each byte: position 0 gives 0x80, and position 230 (230 %
// 8 = 6) gives 0x02.
uint8_t BitMask(uint32_t position) { return static_cast<uint8_t>(0x80 >> (position % 8)); }

// A plain error with no status code set here.
absl::Status Invalid(const std::string& text) { return util::err::Error(text); }

// Bit s + 1 of `mask` for every slot s in ascending order.
template <typename Fn>
void ForEachSlot(uint16_t mask, Fn fn) {
  // Bit 0 of a mask is never a slot. A mask of 0x0006 calls `fn` for slots 0 and 1, in that order.
  for (int slot = 0; slot < kMaxFormats; ++slot) {
    if (mask & (1u << (slot + 1))) {
      fn(slot);
    }
  }
}

// Fills the multi-format slots; `config` gets the selectors.
class SlotFiller {
 public:
  // Holds references only. `filled_` starts at 0, so the filler must be given a multi block that
  // has no slots in use yet.
  SlotFiller(data::KXWiegandConfig& config, data::KXWiegandMultiConfig& multi) : config_(config), multi_(multi) {}

  // A card format: always a slot of its own.
  void AddCard(const api::WiegandFormat& f) { config_.WiegandCardMask |= Bit(Store(f)); }
  // A slave format reuses the slot of a matching ID, so one slot can be set in both the card mask
  // and the input mask.
  void AddSlave(const api::WiegandFormat& f) { config_.WiegandInputMask |= Bit(Share(f)); }
  // Stored one-based so that 0 can mean no CSN format: slot 2 is written as index 3.
  void SetCSN(const api::WiegandFormat& f) { config_.WiegandCSNIndex = static_cast<uint8_t>(Share(f) + 1); }

 private:
  static uint16_t Bit(int slot) { return static_cast<uint16_t>(1u << (slot + 1)); }
  // Writes at the next free slot with no bound check. It depends on ValidateWiegandConfig having
  // capped the slots needed at kMaxFormats.
  int Store(const api::WiegandFormat& f) {
    data::KXWiegandInConfig& slot = multi_.Formats[filled_];
    slot.FormatID = f.formatid();
    slot.Format = ToKXWiegandFormat(f);
    return filled_++;
  }
  // The lowest filled slot of the same ID, else a new one.
  int Share(const api::WiegandFormat& f) {
    // Only the filled slots are searched, so an unused slot whose FormatID holds 0 can never match
    // a format with ID 0.
    for (int s = 0; s < filled_; ++s) {
      if (multi_.Formats[s].FormatID == f.formatid()) {
        return s;
      }
    }
    return Store(f);
  }

  data::KXWiegandConfig& config_;
  data::KXWiegandMultiConfig& multi_;
  int filled_ = 0;
};

// The only shape that fits the single-format form. Any slave or CSN format, or a second card
// format, needs the multi block.
bool IsSingleFormat(const api::WiegandConfig& c) {
  return c.formats_size() == 1 && c.slaveformats().empty() && !c.has_csnformat();
}

// The slots the multi-format form needs.
int SlotsNeeded(const api::WiegandConfig& c) {
  // Follows SlotFiller's rules. Each card format counts, even a repeated ID; a slave or CSN format
  // counts only when its ID is new. Card IDs {1,1}, slaves {1,2} and CSN 3 give 2 + 1 + 1 = 4.
  std::set<uint32_t> ids;
  int slots = c.formats_size();
  for (const api::WiegandFormat& f : c.formats()) {
    ids.insert(f.formatid());
  }
  // `insert(...).second` is true only for an ID not seen before.
  auto share = [&](const api::WiegandFormat& f) { slots += ids.insert(f.formatid()).second ? 1 : 0; };
  std::for_each(c.slaveformats().begin(), c.slaveformats().end(), share);
  if (c.has_csnformat()) {
    share(c.csnformat());
  }
  return slots;
}

}  // namespace

// Each element of the result is the byte 0 or 1, not a character. For length 26, element i reads
// position 230 + i, so element 0 is the 0x02 bit of byte 28.
std::optional<std::string> GetBitArray(const data::WiegandBitField& field, uint32_t length) {
  // Clamping keeps `kMaxBits - length` from going negative and wrapping round.
  length = std::min(length, kMaxBits);
  std::string out(length, '\0');
  bool any = false;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t p = kMaxBits - length + i;
    if (field[p / 8] & BitMask(p)) {
      out[i] = 1;
      any = true;
    }
  }
  // A field with no set bit reads as absent, so a format whose field is all zeros comes back
  // without it.
  if (!any) {
    return std::nullopt;
  }
  return out;
}

// Only the byte value 1 sets a bit; the character '1', or any other byte, is a 0 bit. Elements
// past `length` are ignored, and a short array leaves its remaining positions clear.
data::WiegandBitField MakeBitField(const std::string& array, uint32_t length) {
  data::WiegandBitField field{};
  length = std::min(length, kMaxBits);
  const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(array.size()));
  for (uint32_t i = 0; i < n; ++i) {
    if (array[i] == 1) {
      const uint32_t p = kMaxBits - length + i;
      field[p / 8] |= BitMask(p);
    }
  }
  return field;
}

// ID and parity fields beyond the record's limits are dropped. Entry k of each list goes into
// index k.
data::KXWiegandFormat ToKXWiegandFormat(const api::WiegandFormat& f) {
  data::KXWiegandFormat out;
  out.Length = f.length();
  for (int k = 0; k < std::min(f.idfields_size(), data::kMaxWiegandIDFields); ++k) {
    out.IDFields[k] = MakeBitField(f.idfields(k), f.length());
  }
  for (int k = 0; k < std::min(f.parityfields_size(), data::kMaxWiegandParityFields); ++k) {
    const api::ParityField& p = f.parityfields(k);
    // The narrowing casts keep only the low 8 bits of the position and the type.
    out.ParityPos[k] = static_cast<uint8_t>(p.paritypos());
    out.ParityType[k] = static_cast<uint8_t>(p.paritytype());
    out.ParityFields[k] = MakeBitField(p.data(), f.length());
  }
  return out;
}

// An ID field with no set bit is skipped, so the later fields move up one index. A parity entry
// with type 0 is skipped entirely; one with an all-zero field keeps its position and type but gets
// no data.
api::WiegandFormat ToWiegandFormat(uint32_t format_id, const data::KXWiegandFormat& r) {
  api::WiegandFormat out;
  out.set_formatid(format_id);
  out.set_length(r.Length);
  for (const data::WiegandBitField& field : r.IDFields) {
    if (auto bits = GetBitArray(field, r.Length)) {
      out.add_idfields(std::move(*bits));
    }
  }
  for (int k = 0; k < data::kMaxWiegandParityFields; ++k) {
    if (r.ParityType[k] == 0) {
      continue;
    }
    api::ParityField* p = out.add_parityfields();
    p->set_paritypos(r.ParityPos[k]);
    p->set_paritytype(static_cast<api::WiegandParity>(r.ParityType[k]));
    if (auto bits = GetBitArray(r.ParityFields[k], r.Length)) {
      p->set_data(std::move(*bits));
    }
  }
  return out;
}

// The caller must have run ValidateWiegandConfig; the slot count relies on it.
KXWiegandConfigs ToKXWiegandConfig(const api::WiegandConfig& c) {
  KXWiegandConfigs out;
  data::KXWiegandConfig& r = out.config;
  r.Mode = static_cast<uint8_t>(c.mode());
  r.UseWiegandBypass = c.usewiegandbypass();
  r.UseFailCode = c.usefailcode();
  r.FailCode = static_cast<uint8_t>(c.failcode());
  r.OutPulseWidth = static_cast<uint16_t>(c.outpulsewidth());
  r.OutPulseInterval = static_cast<uint16_t>(c.outpulseinterval());
  r.UseWiegandUserID = static_cast<uint8_t>(c.usewieganduserid());
  // In the single form `multi` stays empty, and SetRecords then passes no multi block.
  if (IsSingleFormat(c)) {
    r.FormatID = c.formats(0).formatid();
    r.Format = ToKXWiegandFormat(c.formats(0));
    return out;
  }
  out.multi.emplace();
  SlotFiller slots(r, *out.multi);
  // Card formats go first, so slaves and the CSN format can share their slots. Cards with IDs 5
  // and 5 plus a slave with ID 5 fill slots 0 and 1, which gives a card mask of 0x6 and an input
  // mask of 0x2.
  for (const api::WiegandFormat& f : c.formats()) {
    slots.AddCard(f);
  }
  for (const api::WiegandFormat& f : c.slaveformats()) {
    slots.AddSlave(f);
  }
  if (c.has_csnformat()) {
    slots.SetCSN(c.csnformat());
  }
  return out;
}

// Absent multi records read as a value-initialized block.
api::WiegandConfig ToWiegandConfig(const KXWiegandConfigs& records) {
  const data::KXWiegandConfig& r = records.config;
  const data::KXWiegandMultiConfig empty{};
  const data::KXWiegandMultiConfig& multi = records.multi ? *records.multi : empty;
  api::WiegandConfig out;
  out.set_mode(static_cast<api::WiegandMode>(r.Mode));
  out.set_usewiegandbypass(r.UseWiegandBypass);
  out.set_usefailcode(r.UseFailCode);
  out.set_failcode(r.FailCode);
  out.set_outpulsewidth(r.OutPulseWidth);
  out.set_outpulseinterval(r.OutPulseInterval);
  out.set_usewieganduserid(static_cast<api::WiegandOutType>(r.UseWiegandUserID));
  auto slot_format = [&](int slot) { return ToWiegandFormat(multi.Formats[slot].FormatID, multi.Formats[slot].Format); };
  // A card mask of 0 marks the single form, whose one format sits in the Wiegand block itself.
  if (r.WiegandCardMask == 0) {
    *out.add_formats() = ToWiegandFormat(r.FormatID, r.Format);
  } else {
    ForEachSlot(r.WiegandCardMask, [&](int slot) { *out.add_formats() = slot_format(slot); });
  }
  ForEachSlot(r.WiegandInputMask, [&](int slot) { *out.add_slaveformats() = slot_format(slot); });
  // Index 0 means no CSN format. Indices 1 to kMaxFormats map to slots 0 to kMaxFormats - 1, and
  // any larger index is skipped.
  if (r.WiegandCSNIndex != 0 && r.WiegandCSNIndex <= kMaxFormats) {
    *out.mutable_csnformat() = slot_format(r.WiegandCSNIndex - 1);
  }
  return out;
}

// The CSN index is checked first. After that only the first over-long format is reported, because
// `check` stops changing `status` once it holds an error.
absl::Status CheckWiegandRecords(const KXWiegandConfigs& records) {
  const data::KXWiegandConfig& r = records.config;
  if (r.WiegandCSNIndex > kMaxFormats) {
    return util::err::Error(absl::StrFormat("Invalid wiegand CSN index: %d > %d", r.WiegandCSNIndex, kMaxFormats));
  }
  absl::Status status;
  auto check = [&](uint32_t id, const data::KXWiegandFormat& f) {
    if (status.ok() && f.Length > kMaxBits) {
      status = util::err::Error(absl::StrFormat("Invalid wiegand format %d: length %d > %d", id, f.Length, kMaxBits));
    }
  };
  const data::KXWiegandMultiConfig empty{};
  const data::KXWiegandMultiConfig& multi = records.multi ? *records.multi : empty;
  // Reads through `multi`, so with no multi block every slot checked is a value-initialized one.
  auto check_slot = [&](int slot) { check(multi.Formats[slot].FormatID, multi.Formats[slot].Format); };
  if (r.WiegandCardMask == 0) {
    check(r.FormatID, r.Format);
  }
  // Taking the union of the masks checks a slot shared by a card and a slave only once.
  ForEachSlot(static_cast<uint16_t>(r.WiegandCardMask | r.WiegandInputMask), check_slot);
  if (r.WiegandCSNIndex != 0) {
    check_slot(r.WiegandCSNIndex - 1);
  }
  return status;
}

// Returns the first failure in the order the checks are written. Every ID field, and every parity
// field whose type is not NONE, must hold at least `length` elements.
absl::Status ValidateWiegandFormat(const api::WiegandFormat& f) {
  const uint32_t length = f.length();
  if (length > kMaxBits) {
    return Invalid(absl::StrFormat("Maximum bit length of a wiegand format is 256: %d", length));
  }
  if (f.idfields().empty()) {
    return Invalid("There should be at least one ID field");
  }
  if (f.idfields_size() > data::kMaxWiegandIDFields) {
    return Invalid(absl::StrFormat("Too may ID field %d: %d > %d", f.formatid(), f.idfields_size(),
                                   data::kMaxWiegandIDFields));
  }
  for (const std::string& field : f.idfields()) {
    if (field.size() < length) {
      return Invalid(absl::StrFormat("Insufficient ID fields: %d %d", field.size(), length));
    }
  }
  if (f.parityfields_size() > data::kMaxWiegandParityFields) {
    return Invalid(absl::StrFormat("Too may parity fields %d: %d > %d", f.formatid(), f.parityfields_size(),
                                   data::kMaxWiegandParityFields));
  }
  for (const api::ParityField& p : f.parityfields()) {
    // A parity position must lie inside the format: for length 26 the highest allowed position is
    // 25.
    if (p.paritypos() >= length) {
      return Invalid(absl::StrFormat("Invaliid parity bit position: %d %d", p.paritypos(), length));
    }
    // A parity field of type NONE carries no data, so its size is not checked.
    if (p.paritytype() != api::WIEGAND_PARITY_NONE && p.data().size() < length) {
      return Invalid(absl::StrFormat("Insufficient parity field: %d %d", p.data().size(), length));
    }
  }
  return absl::OkStatus();
}

absl::Status ValidateWiegandConfig(const api::WiegandConfig& c) {
  if (c.formats().empty()) {
    return Invalid("At least one format should be defined");
  }
  std::set<uint32_t> ids;
  // Collects the IDs of every validated format across all three lists, so that they can be counted
  // afterwards.
  auto validate = [&](const api::WiegandFormat& f) {
    ids.insert(f.formatid());
    return ValidateWiegandFormat(f);
  };
  for (const auto* list : {&c.formats(), &c.slaveformats()}) {
    for (const api::WiegandFormat& f : *list) {
      if (absl::Status s = validate(f); !s.ok()) {
        return s;
      }
    }
  }
  if (c.has_csnformat()) {
    if (absl::Status s = validate(c.csnformat()); !s.ok()) {
      return s;
    }
  }
  // Counts distinct IDs over card, slave and CSN formats together.
  if (ids.size() > static_cast<size_t>(kMaxFormats)) {
    return Invalid(absl::StrFormat("Too many wiegand formats: %d > %d", ids.size(), kMaxFormats));
  }
  // Repeated IDs in `formats` each take a slot of the 15.
  if (!IsSingleFormat(c)) {
    // Distinct IDs can fit while the slots do not. Ten card formats all with ID 1, plus slaves
    // with IDs 2 to 7, give 7 IDs but need 16 slots.
    if (const int slots = SlotsNeeded(c); slots > kMaxFormats) {
      return Invalid(absl::StrFormat("Too many wiegand formats: %d > %d", slots, kMaxFormats));
    }
  }
  return absl::OkStatus();
}

// A DeviceID of 0 in any sub-record means it is not wired, and the matching message is left unset.
api::WiegandDeviceInfo ToWiegandDevice(uint32_t slave_id, const data::KXWiegandDeviceConfig& r) {
  api::WiegandDeviceInfo out;
  out.set_deviceid(slave_id);
  if (r.Tamper.DeviceID != 0) {
    api::WiegandTamperInput* t = out.mutable_tamperinput();
    t->set_deviceid(r.Tamper.DeviceID);
    t->set_port(r.Tamper.Port);
    t->set_switchtype(static_cast<ruvo::device::SwitchType>(r.Tamper.SwitchType));
  }
  // The pointer to a member selects which mutable output to fill, so one lambda serves the two
  // LEDs and the buzzer.
  auto output = [](const auto& sub, api::WiegandOutput* (api::WiegandDeviceInfo::*field)(), api::WiegandDeviceInfo& o) {
    if (sub.DeviceID != 0) {
      api::WiegandOutput* w = (o.*field)();
      w->set_deviceid(sub.DeviceID);
      w->set_port(sub.Port);
    }
  };
  // The LED indices come from named constants, not from their order in the array.
  output(r.Led[data::kWiegandRedLed], &api::WiegandDeviceInfo::mutable_redledoutput, out);
  output(r.Led[data::kWiegandGreenLed], &api::WiegandDeviceInfo::mutable_greenledoutput, out);
  output(r.Buzzer, &api::WiegandDeviceInfo::mutable_buzzeroutput, out);
  return out;
}

// An absent message leaves that part of the record as default construction sets it. The casts keep
// only the low 16 bits of a port and the low 8 bits of a switch type.
data::KXWiegandDeviceConfig ToDeviceConfig(const api::WiegandDeviceInfo& info) {
  data::KXWiegandDeviceConfig r;
  if (info.has_tamperinput()) {
    r.Tamper.DeviceID = info.tamperinput().deviceid();
    r.Tamper.Port = static_cast<uint16_t>(info.tamperinput().port());
    r.Tamper.SwitchType = static_cast<uint8_t>(info.tamperinput().switchtype());
  }
  auto output = [](const api::WiegandOutput& w, auto& sub) {
    sub.DeviceID = w.deviceid();
    sub.Port = static_cast<uint16_t>(w.port());
  };
  if (info.has_redledoutput()) {
    output(info.redledoutput(), r.Led[data::kWiegandRedLed]);
  }
  if (info.has_greenledoutput()) {
    output(info.greenledoutput(), r.Led[data::kWiegandGreenLed]);
  }
  if (info.has_buzzeroutput()) {
    output(info.buzzeroutput(), r.Buzzer);
  }
  return r;
}

}  // namespace gateway::service::wiegand::impl
