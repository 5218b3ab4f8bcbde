// Device records turned into API messages: every string must be valid
// UTF-8 (a strict client refuses the whole reply otherwise), which the
// parse of the serialized message checks.

#include "fuzz/fuzz_target.h"
#include "gateway/service/connect/impl/search.h"
#include "gateway/service/device/impl/convert.h"
#include "util/conv/utf8.h"

namespace {

// True only when FromBytes reports success; each target below skips any input this refuses.
template <typename Record>
bool Decode(fuzz::Input data, Record& record) {
  return util::conv::FromBytes(data, record).ok();
}

}  // namespace

FUZZ_TARGET(capability_to_api) {
  proto::command::device::data::KXDeviceCapabilities caps;
  if (!Decode(data, caps)) {
    return;
  }
  fuzz::CheckParses(gateway::service::device::impl::ConvertToCapability(caps));
  // Bytes past the record's wire size feed the model: a record followed by one byte 5 gives model
  // 5, and an exact-size input gives 0.
  const int32_t model = data.size() > util::conv::WireSize<decltype(caps)>() ? data.back() : 0;
  // The first byte's low bit is reused as the flag, so one input also varies that argument.
  fuzz::CheckParses(gateway::service::device::impl::ConvertToCapabilityInfo(caps, model, (data[0] & 1) != 0));
}

FUZZ_TARGET(factory_to_api) {
  proto::command::config::data::KXFactoryConfig config;
  if (Decode(data, config)) {
    fuzz::CheckParses(gateway::service::device::impl::ConvertToInfo(config));
  }
}

FUZZ_TARGET(search_to_api) {
  proto::command::packet::udp::KXUdpDeviceInfo info;
  if (Decode(data, info)) {
    fuzz::CheckParses(gateway::service::connect::impl::ConvertToSearchDeviceInfo(info));
  }
}

FUZZ_TARGET(utf8_repair) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const std::string repaired = util::conv::ToValidUTF8(text);
  // Three rules: repair always yields valid UTF-8, repairing again changes nothing, and text that
  // was already valid passes through unchanged.
  FUZZ_CHECK(util::conv::IsValidUTF8(repaired));
  FUZZ_CHECK(util::conv::ToValidUTF8(repaired) == repaired);
  if (util::conv::IsValidUTF8(text)) {
    FUZZ_CHECK(repaired == text);
  }
}

FUZZ_SEEDS(capability_to_api) { return fuzz::RecordSeeds<proto::command::device::data::KXDeviceCapabilities>(); }
FUZZ_SEEDS(factory_to_api) { return fuzz::RecordSeeds<proto::command::config::data::KXFactoryConfig>(); }
FUZZ_SEEDS(search_to_api) { return fuzz::RecordSeeds<proto::command::packet::udp::KXUdpDeviceInfo>(); }
// Mixes plain text with multi-byte sequences that are whole, cut short or not allowed, so both the
// keep and the repair paths run.
FUZZ_SEEDS(utf8_repair) {
  auto text = [](std::string_view s) { return fuzz::Bytes(s.begin(), s.end()); };
  return {text("plain"), text("caf\xc3\xa9"), text("cut \xe6\x97"), text("\xff\xfe bad \xed\xa0\x80"),
          text("\xf0\x9f\x98\x80 ok")};
}
