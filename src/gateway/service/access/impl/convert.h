#pragma once

// Access API messages to device records and back. Lists longer than the
// record's 128 entries are cut with a warning; numbers are written into
// narrower fields by their low-order bytes (a floor index of 70000 becomes
// 4464). Names read from a device become valid UTF-8.

#include "orvelin/service/access/access.pb.h"
#include "proto/command/access/data/access.h"

namespace gateway::service::access::impl {

proto::command::access::data::KXAccessGroup ToKXAccessGroup(const ruvo::access::AccessGroup& group);
proto::command::access::data::KXAccessLevel ToKXAccessLevel(const ruvo::access::AccessLevel& level);
proto::command::access::data::KXFloorLevel ToKXFloorLevel(const ruvo::access::FloorLevel& level);

ruvo::access::AccessGroup ToAccessGroup(const proto::command::access::data::KXAccessGroup& group);
ruvo::access::AccessLevel ToAccessLevel(const proto::command::access::data::KXAccessLevel& level);
ruvo::access::FloorLevel ToFloorLevel(const proto::command::access::data::KXFloorLevel& level);

}  // namespace gateway::service::access::impl
