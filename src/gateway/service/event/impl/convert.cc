/*
 * Turns device event records into EventLog and ImageLog messages, and API filters into device
 * filter records. FillEventLog is the single path for plain events; the two Convert wrappers
 * differ only in the temperature they pass. Optional parts of an event, namely card data, input,
 * alarm zone and interlock zone, are set only when the record's accessors report them.
 */
#include "gateway/service/event/impl/convert.h"

#include "util/conv/text.h"
#include "util/conv/utf8.h"

namespace gateway::service::event::impl {

namespace data = proto::command::event::data;

void FillEventLog(const data::KXEvent& e, uint32_t temperature, ruvo::event::EventLog* out) {
  // Clearing first lets a caller reuse a message, because the optional parts below are set only
  // when present.
  out->Clear();
  out->set_id(e.ID);
  out->set_timestamp(e.Timestamp);
  out->set_deviceid(e.DeviceID);
  const uint32_t entity = e.GetUID();
  out->set_entityid(entity);
  out->set_eventcode(data::MainCode(e.Code));
  out->set_subcode(data::SubCode(e.Code));
  out->set_tnakey(static_cast<ruvo::tna::Key>(e.TNAKey));
  out->set_hasimage(e.HasImage());
  // The same TNAKey byte feeds both the tnakey field and changedondevice, which is true only for
  // the value 1.
  out->set_changedondevice(e.TNAKey == 1);
  out->set_temperature(temperature);
  std::vector<uint8_t> card = e.GetCardData();
  // Card data and user ID never both appear. A non-empty card takes precedence, and the user ID is
  // set only when there is no card and GetUID returned 0.
  if (!card.empty()) {
    out->set_carddata(card.data(), card.size());
  } else if (entity == 0) {
    // Valid UTF-8 by construction: GetUID is 0 only for valid entity bytes,
    // or for door, lift and zone codes whose entity starts with a NUL.
    out->set_userid(util::conv::TrimBufToString(e.EntityID));
  }
  if (auto input = e.GetInputInfo()) {
    auto* info = out->mutable_inputinfo();
    info->set_iodeviceid(input->IODeviceID);
    info->set_port(input->Port);
    info->set_value(static_cast<ruvo::event::PortValue>(input->Value));
  }
  if (auto zone = e.GetAlarmZoneInfo()) {
    auto* info = out->mutable_alarmzoneinfo();
    info->set_zoneid(zone->ZoneID);
    info->set_doorid(zone->DoorID);
    info->set_iodeviceid(zone->IODeviceID);
    info->set_port(zone->Port);
  }
  if (auto zone = e.GetInterlockZoneInfo()) {
    auto* info = out->mutable_interlockzoneinfo();
    info->set_zoneid(zone->ZoneID);
    // Zero door IDs are empty slots and are skipped, so the list can be shorter than the record
    // array.
    for (uint32_t door : zone->DoorIDs) {
      if (door != 0) {
        info->add_doorids(door);
      }
    }
  }
}

ruvo::event::EventLog ConvertToEventLog(const data::KXEvent& event) {
  ruvo::event::EventLog log;
  FillEventLog(event, 0, &log);
  return log;
}

ruvo::event::EventLog ConvertToEventLogWithTemperature(const data::KXEventWithTemperature& item) {
  ruvo::event::EventLog log;
  FillEventLog(item.Event, item.Temperature, &log);
  return log;
}

void FillImageLog(const data::KXImageEvent& e, ruvo::event::ImageLog* out) {
  out->set_id(e.ID);
  out->set_timestamp(e.Timestamp);
  out->set_deviceid(e.DeviceID);
  // Here the user ID is trimmed and then made valid UTF-8, unlike FillEventLog, which relies on
  // the GetUID condition instead.
  out->set_userid(util::conv::ToValidUTF8(util::conv::TrimBufToString(e.UserID)));
  out->set_eventcode(data::MainCode(e.Code));
  out->set_subcode(data::SubCode(e.Code));
  out->set_jpgimage(e.Image.data(), e.Image.size());
}

data::KXEventFilter ConvertToKXEventFilter(const ruvo::event::EventFilter& filter) {
  data::KXEventFilter f;
  f.UserID = filter.userid();  // trimmed and cut to 32 bytes when encoded
  f.Start = filter.starttime();
  f.End = filter.endtime();
  // The event code and TNA key are cast without range checks, and the TNA key keeps only its low
  // byte.
  f.Code = static_cast<data::EventCode>(filter.eventcode());
  f.TNAKey = static_cast<uint8_t>(filter.tnakey());
  return f;
}

}  // namespace gateway::service::event::impl
