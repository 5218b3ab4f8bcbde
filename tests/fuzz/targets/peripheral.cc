// Round trips of the display, input, VoIP, RTSP and thermal records (the
// thermal block pair's reply walk is part of config_reply).

#include "fuzz/fuzz_target.h"
#include "proto/command/config/data/display.h"
#include "proto/command/config/data/input.h"
#include "proto/command/config/data/thermal.h"
#include "proto/command/config/data/voip.h"

FUZZ_RECORD(proto::command::config::data::KXDisplayConfig);
FUZZ_RECORD(proto::command::config::data::KXInputConfig);
FUZZ_RECORD(proto::command::config::data::KXVoipConfig);
FUZZ_RECORD(proto::command::config::data::KXVoipConfigExt);
FUZZ_RECORD(proto::command::config::data::KXRtspConfig);
FUZZ_RECORD(proto::command::config::data::KXFaceConfigExt);
FUZZ_RECORD(proto::command::config::data::KXThermalCameraConfig);
