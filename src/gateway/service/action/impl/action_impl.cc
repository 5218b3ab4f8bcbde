/*
 * Is the validation step of the TriggerAction settings row, refusing a table larger than the
 * device's record limits.
 */
#include "gateway/service/action/impl/action_impl.h"

#include "absl/strings/str_cat.h"

namespace gateway::service::action::impl {

absl::Status ValidateActionConfig(const api::TriggerActionConfig& config) {
  // The item count is checked first, so an oversized table fails before any item is examined.
  if (config.triggeractions_size() > api::MAX_TRIGGER_ACTIONS) {
    return absl::InvalidArgumentError(
        absl::StrCat("Too many trigger actions: ", config.triggeractions_size(), " > ", api::MAX_TRIGGER_ACTIONS));
  }
  for (const auto& item : config.triggeractions()) {
    const api::Action& action = item.action();
    // Tests whether the entity is present rather than the action's type, so an LED entity on a
    // relay action is still limited; the first failing item decides the error.
    if (action.has_led() && action.led().signals_size() > api::MAX_SIGNALS) {
      return absl::InvalidArgumentError(
          absl::StrCat("Too many LED signals: ", action.led().signals_size(), " > ", api::MAX_SIGNALS));
    }
    if (action.has_buzzer() && action.buzzer().signals_size() > api::MAX_SIGNALS) {
      return absl::InvalidArgumentError(
          absl::StrCat("Too many buzzer signals: ", action.buzzer().signals_size(), " > ", api::MAX_SIGNALS));
    }
  }
  // An empty table passes.
  return absl::OkStatus();
}

}  // namespace gateway::service::action::impl
