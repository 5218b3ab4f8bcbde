#pragma once

// The fixture of the Event service's end-to-end tests (TCP and TLS devices).

#include "support/event/event_bytes.h"
#include "support/event/event_graph.h"
#include "support/service/service_fixture.h"

namespace eventtest {

namespace api = ruvo::event;

class EventTest : public servicetest::ServiceTest<EventGraph> {};

}  // namespace eventtest
