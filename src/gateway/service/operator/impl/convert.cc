/*
 * Maps an operator between the API message and the device record, one field for the user ID and
 * one for the level.
 */
#include "gateway/service/operator/impl/convert.h"

#include "util/conv/utf8.h"

namespace gateway::service::operators::impl {

proto::command::config::data::KXOperator ToKXOperator(const ruvo::auth::Operator& op) {
  // Fields not named here take the record's defaults.
  return {.UserID = op.userid(), .Level = static_cast<uint8_t>(op.level())};
}

ruvo::auth::Operator ToOperator(const proto::command::config::data::KXOperator& op) {
  ruvo::auth::Operator out;
  out.set_userid(util::conv::ToValidUTF8(op.UserID));
  out.set_level(static_cast<ruvo::auth::OperatorLevel>(op.Level));
  return out;
}

}  // namespace gateway::service::operators::impl
