/*
 * Extends ServiceGraph with every configuration block handler, each built over one common handler
 * on the graph's asynchronous link, plus a DefaultConfigHandler that reaches them through a
 * BlockHandlers table of pointers. Members are initialised in declaration order: the common
 * handler exists before the block handlers that take it, and those exist before the table takes
 * their addresses. Because the table points into this object, config is usable only while this
 * graph lives.
 */
#pragma once

// A service graph (service_graph.h) with the configuration facade over its
// link: the common block handler, every block's handler and the
// DefaultConfigHandler over them, for the services that read or write
// configuration blocks.

#include "proto/command/config/config_handler.h"
#include "support/service/service_graph.h"

namespace servicetest {

class ConfigGraph : public ServiceGraph {
 public:
  // `link` belongs to the base class, which is fully constructed before any member here.
  proto::command::config::common::DefaultConfigCommonHandler config_common{link.async};
  proto::command::config::factory::DefaultFactoryHandler factory{config_common};
  proto::command::config::rs485::DefaultRS485Handler rs485{config_common};
  proto::command::config::event::DefaultEventConfigHandler event_config{config_common};
  proto::command::config::ip::DefaultIPHandler ip{config_common};
  proto::command::config::wlan::DefaultWLANHandler wlan{config_common};
  proto::command::config::dst::DefaultDSTHandler dst{config_common};
  proto::command::config::action::DefaultActionHandler action{config_common};
  proto::command::config::system::DefaultSystemHandler system{config_common};
  proto::command::config::status::DefaultStatusHandler status{config_common};
  proto::command::config::finger::DefaultFingerConfigHandler finger_config{config_common};
  proto::command::config::face::DefaultFaceConfigHandler face_config{config_common};
  proto::command::config::wiegand::DefaultWiegandHandler wiegand{config_common};
  proto::command::config::wiegand::DefaultWiegandDeviceHandler wiegand_device{config_common};
  proto::command::config::tna::DefaultTNAHandler tna{config_common};
  proto::command::config::auth::DefaultAuthHandler auth{config_common};
  proto::command::config::auth::DefaultAuthExHandler auth_ex{config_common};
  proto::command::config::card::DefaultCardConfigHandler card_config{config_common};
  proto::command::config::card::DefaultCard1xHandler card1x_config{config_common};
  proto::command::config::barcode::DefaultBarcodeHandler barcode_config{config_common};
  proto::command::config::display::DefaultDisplayHandler display_config{config_common};
  proto::command::config::input::DefaultInputHandler input_config{config_common};
  proto::command::config::voip::DefaultVoipHandler voip_config{config_common};
  proto::command::config::voip::DefaultVoipExHandler voip_ex_config{config_common};
  proto::command::config::rtsp::DefaultRtspHandler rtsp_config{config_common};
  proto::command::config::thermal::DefaultThermalHandler thermal_config{config_common};
  // The table is filled in the initializer by an immediately invoked lambda. Every block handler
  // declared above is set in it, and any BlockHandlers field not named here keeps its default.
  proto::command::config::DefaultConfigHandler config{[this] {
    proto::command::config::BlockHandlers h;
    h.ip = &ip;
    h.rs485 = &rs485;
    h.factory = &factory;
    h.wlan = &wlan;
    h.event = &event_config;
    h.dst = &dst;
    h.action = &action;
    h.system = &system;
    h.status = &status;
    h.finger = &finger_config;
    h.face = &face_config;
    h.wiegand = &wiegand;
    h.wiegand_device = &wiegand_device;
    h.tna = &tna;
    h.auth = &auth;
    h.auth_ex = &auth_ex;
    h.card = &card_config;
    h.card1x = &card1x_config;
    h.barcode = &barcode_config;
    h.display = &display_config;
    h.input = &input_config;
    h.voip = &voip_config;
    h.voip_ex = &voip_ex_config;
    h.rtsp = &rtsp_config;
    h.thermal = &thermal_config;
    return h;
  }()};
};

}  // namespace servicetest
