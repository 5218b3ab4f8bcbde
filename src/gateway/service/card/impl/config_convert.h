#pragma once

// The card, 1x card and QR reader settings to and from their device records.
// Every write builds a fresh record from the message alone: numbers are cut
// to the device field's width (300 in a byte is 44), booleans are written as
// 1 or 0 and read as true only from 1, byte strings are written as their
// first N bytes, zero-padded; absent parts stay zero. Pure functions.

#include "absl/status/status.h"
#include "orvelin/service/card/card.pb.h"
#include "proto/command/config/card/card.h"
#include "proto/command/config/data/card_config.h"

namespace gateway::service::card::impl {

namespace cfg = ::proto::command::config::data;

// The card record and, when SEOSConfig is given, the SEOS record.
proto::command::config::card::CardConfigs ConvertToKXCardConfig(const ::ruvo::card::CardConfig& config);
::ruvo::card::CardConfig ConvertToCardConfig(const proto::command::config::card::CardConfigs& configs);

// MagicNO 0x1F1F1F1F and the first numOfTemplate start blocks (at most 4).
cfg::KX1CardConfig ConvertToKX1CardConfig(const ::ruvo::card::Card1XConfig& config);
// At most 4 start blocks, also when NumOfTemplate (reported as it is) says more.
::ruvo::card::Card1XConfig ConvertToCard1xConfig(const cfg::KX1CardConfig& config);

cfg::KXBarcodeConfig ConvertToKXBarcodeConfig(const ::ruvo::card::QRConfig& config);
::ruvo::card::QRConfig ConvertToQRConfig(const cfg::KXBarcodeConfig& config);

// The checks of a present 1x configuration, in order: the first failure's
// message (the settings frame codes it 3 and logs it).
absl::Status Validate1xConfig(const ::ruvo::card::Card1XConfig& config);

}  // namespace gateway::service::card::impl
