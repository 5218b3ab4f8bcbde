// The display settings: the display block through the settings frame.

#include "absl/strings/str_cat.h"
#include "gateway/service/display/impl/display_impl.h"
#include "gateway/service/common/settings/fields.h"

namespace gateway::service::display::impl {
namespace {

using ConfigType = api::DisplayConfig;
using RecordType = data::KXDisplayConfig;

// HomeFormation, ShortcutHome, TNAIcons and the reserved tail have no
// message field: zero on a write, dropped on a read.
constexpr common::settings::FieldRow<ConfigType, RecordType> kDisplayFields[] = {
    GATEWAY_SETTINGS_NUMBER(language, Language),
    GATEWAY_SETTINGS_NUMBER(background, Background),
    GATEWAY_SETTINGS_NUMBER(volume, Volume),
    GATEWAY_SETTINGS_NUMBER(theme, Theme),
    GATEWAY_SETTINGS_NUMBER(dateformat, DateFormat),
    GATEWAY_SETTINGS_NUMBER(menutimeout, MenuTimeout),
    GATEWAY_SETTINGS_NUMBER(msgtimeout, MsgTimeout),
    GATEWAY_SETTINGS_NUMBER(backlighttimeout, BacklightTimeout),
    GATEWAY_SETTINGS_BOOL(showdatetime, DisplayDateTime),
    GATEWAY_SETTINGS_BOOL(usevoice, UseVoice),
    GATEWAY_SETTINGS_NUMBER(timeformat, TimeFormat),
    GATEWAY_SETTINGS_BOOL(useuserphrase, UseUserPhrase),
    GATEWAY_SETTINGS_BOOL(queryuserphrase, QueryUserPhrase),
    GATEWAY_SETTINGS_BOOL(usescreensaver, UseScreenSaver),
};

}  // namespace

// Each row of kDisplayFields copies one record field into its message field. The result is
// returned directly with no status, so a read cannot fail here.
api::DisplayConfig ConvertToDisplayConfig(const RecordType& record) {
  return common::settings::FromRecord<ConfigType, RecordType>(record, kDisplayFields);
}

// This is the reverse walk over the same table. A row added to kDisplayFields is therefore carried
// in both directions.
RecordType ConvertToKXDisplayConfig(const api::DisplayConfig& config) {
  return common::settings::ToRecord<ConfigType, RecordType>(config, kDisplayFields);
}

// Only volume, menu timeout and message timeout are checked; every other field passes as given.
// The checks run in order and the first failure is returned. For example, volume 150 with
// msgtimeout 0 reports only the volume error.
absl::Status ValidateDisplayConfig(const api::DisplayConfig& config) {
  if (config.volume() > 100) {
    return absl::InvalidArgumentError(absl::StrCat("Max volume is 100: ", config.volume()));
  }
  // The limit is inclusive: 255 passes and 256 fails.
  if (config.menutimeout() > 255) {
    return absl::InvalidArgumentError(absl::StrCat("Max menu time is 255 sec: ", config.menutimeout()));
  }
  // Both bounds are inclusive, so 500 and 5000 pass while 499 and 5001 fail. A message that leaves
  // msgtimeout at 0 fails here.
  if (config.msgtimeout() < 500 || config.msgtimeout() > 5000) {
    return absl::InvalidArgumentError(
        absl::StrCat("Message timeout should be between 500 ms and 5000ms: ", config.msgtimeout()));
  }
  return absl::OkStatus();
}

}  // namespace gateway::service::display::impl
