#pragma once

// A device's matching request as the subscriber receives it.

#include "orvelin/service/server/server.pb.h"
#include "proto/command/server/data/request.h"

namespace gateway::service::server::impl {

// Only the part of the request's type is set. Card data and templates go
// unchanged; user IDs are the bytes before the first NUL, made valid UTF-8.
// A global anti-passback request gives its first 32 bytes as the first user
// ID and, when dual, the bytes from 32 on as the second.
ruvo::server::ServerRequest ConvertToServerRequest(const proto::command::server::data::KXServerRequest& req);

}  // namespace gateway::service::server::impl
