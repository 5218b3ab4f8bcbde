// Configuration blocks of the settings services: decode, re-encode, decode
// again; the trigger-action table and the slave lists also go on to their API
// messages.

#include "fuzz/fuzz_target.h"
#include "gateway/service/action/impl/convert.h"
#include "gateway/service/rs485/impl/convert.h"
#include "proto/command/config/data/action.h"
#include "proto/command/config/data/auth.h"
#include "proto/command/config/data/biometric_config.h"
#include "proto/command/config/data/card_config.h"
#include "proto/command/config/data/dst_config.h"
#include "proto/command/config/data/rs485.h"
#include "proto/command/config/data/system.h"
#include "proto/command/config/data/tna.h"
#include "proto/command/config/data/wiegand.h"

namespace data = proto::command::config::data;

FUZZ_RECORD(proto::command::config::data::KXTriggerActionConfig);
FUZZ_RECORD(proto::command::config::data::KXSystemConfig);
FUZZ_RECORD(proto::command::config::data::KXStatusConfig);
FUZZ_RECORD(proto::command::config::data::KXDSTConfig);
FUZZ_RECORD(proto::command::config::data::KXTNAConfig);
FUZZ_RECORD(proto::command::config::data::KXJob);
FUZZ_RECORD(proto::command::config::data::KXAuthConfig);
FUZZ_RECORD(proto::command::config::data::KXAuthConfigEx);
FUZZ_RECORD(proto::command::config::data::KXCardConfig);
FUZZ_RECORD(proto::command::config::data::KXCardConfigEx);
FUZZ_RECORD(proto::command::config::data::KX1CardConfig);
FUZZ_RECORD(proto::command::config::data::KXBarcodeConfig);
FUZZ_RECORD(proto::command::config::data::KXFaceConfig);
FUZZ_RECORD(proto::command::config::data::KXFingerprintConfig);
FUZZ_RECORD(proto::command::config::data::KXWiegandConfig);
FUZZ_RECORD(proto::command::config::data::KXWiegandMultiConfig);
FUZZ_RECORD(proto::command::config::data::KXRS485SlaveDevice);
FUZZ_RECORD(proto::command::config::data::KXRS485SlaveDeviceEx);

// Every used slot's trigger and action read by type, then the whole table as
// the API message.
FUZZ_TARGET(trigger_action_table) {
  data::KXTriggerActionConfig table{};
  if (!util::conv::FromBytes(data, table).ok()) {
    return;
  }
  fuzz::QuietLog();
  for (const data::KXTriggerAction& item : table.Items) {
    (void)data::GetTrigger(item.Trigger);
    (void)data::GetAction(item.Action);
  }
  fuzz::CheckParses(gateway::service::action::impl::ConvertToActionConfig(table));
}

namespace {

// A slave search or list reply: records back to back, a cut one failing the
// list; each slave becomes its API message.
template <typename R>
void SlaveList(fuzz::Input data) {
  absl::StatusOr<std::vector<R>> slaves = util::conv::ListFromBytes<R>(data);
  if (!slaves.ok()) {
    return;
  }
  FUZZ_CHECK(slaves->size() * util::conv::WireSize<R>() == data.size());
  for (const R& slave : *slaves) {
    fuzz::CheckParses(gateway::service::rs485::impl::ToSlaveInfo(slave));
  }
}

}  // namespace

FUZZ_TARGET(slave_list) { SlaveList<data::KXRS485SlaveDevice>(data); }
FUZZ_TARGET(slave_list_ex) { SlaveList<data::KXRS485SlaveDeviceEx>(data); }
FUZZ_TARGET(slave_id_list) {
  absl::StatusOr<std::vector<uint32_t>> ids = util::conv::ListFromBytes<uint32_t>(data);
  FUZZ_CHECK(ids.ok() == (data.size() % 4 == 0));
}

FUZZ_SEEDS(trigger_action_table) { return fuzz::RecordSeeds<data::KXTriggerActionConfig>(); }
FUZZ_SEEDS(slave_list) { return fuzz::RecordSeeds<data::KXRS485SlaveDevice>(); }
FUZZ_SEEDS(slave_list_ex) { return fuzz::RecordSeeds<data::KXRS485SlaveDeviceEx>(); }
FUZZ_SEEDS(slave_id_list) { return {fuzz::Bytes{}, fuzz::Bytes{1, 0, 0, 0, 2, 0, 0, 0}, fuzz::Bytes{1, 2, 3}}; }
