#pragma once

// The API operator as the device record and back. The user ID goes out
// without the blanks around it, cut to 32 bytes (by the record's encoder),
// the level as its low 8 bits (257 becomes 1); a user ID read from a device
// becomes valid UTF-8, and a level the API does not name keeps its number.

#include "orvelin/service/auth/auth.pb.h"
#include "proto/command/config/data/auth.h"

namespace gateway::service::operators::impl {

proto::command::config::data::KXOperator ToKXOperator(const ruvo::auth::Operator& op);
ruvo::auth::Operator ToOperator(const proto::command::config::data::KXOperator& op);

}  // namespace gateway::service::operators::impl
