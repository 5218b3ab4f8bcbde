#pragma once

// Device event records to Event API messages and back. Pure functions that
// never fail; any thread. The same EventLog conversion serves log reads, the
// realtime stream and the master link, so an event comes out field for field
// the same on every path.

#include "orvelin/service/event/event.pb.h"
#include "proto/command/event/data/event.h"

namespace gateway::service::event::impl {

// temperature is 0.
ruvo::event::EventLog ConvertToEventLog(const proto::command::event::data::KXEvent& event);
// temperature is the notification's.
ruvo::event::EventLog ConvertToEventLogWithTemperature(const proto::command::event::data::KXEventWithTemperature& item);
// Fills `out` (cleared first); for building in place (arenas, repeated fields).
void FillEventLog(const proto::command::event::data::KXEvent& event, uint32_t temperature,
                  ruvo::event::EventLog* out);
// userID made valid UTF-8.
void FillImageLog(const proto::command::event::data::KXImageEvent& event, ruvo::event::ImageLog* out);
proto::command::event::data::KXEventFilter ConvertToKXEventFilter(const ruvo::event::EventFilter& filter);

}  // namespace gateway::service::event::impl
