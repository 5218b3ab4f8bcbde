#pragma once

// Card API messages to and from the device's card records, and the checks a
// smart card passes before it is written. Pure functions; any thread. Key,
// PIN and template bytes never reach a log line or an error text.

#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "orvelin/service/card/card.pb.h"
#include "proto/command/card/data/card.h"

namespace gateway::service::card::impl {

namespace api = ::ruvo::card;
namespace kx = ::proto::command::card::data;

// The first failing rule, as status 3 (logged at error level); the card ID
// prints as its byte list ([49 50]). Besides the rules of the API, a card
// whose templates do not fit the 1536-byte area is refused with "Too many
// templates for <id>: <count> > <number that fits>".
absl::Status CheckSmartCardData(const api::WriteRequest& req);

// The record a checked card is written as (checksums left to the command).
kx::KXSmartCardData ConvertToKXSmartCard(const api::SmartCardData& card);
// A scanned smart card; templates that would reach past the template area
// are left out, whole.
api::SmartCardData ConvertToSmartCard(const kx::KXSmartCardData& card);
// The answer to a scan.
api::CardData ConvertToCardData(const kx::KXCard& card);

// Status 3 "Too long card ID for <id>: <n> > 32" (logged) for the first
// item whose card ID does not fit the device's 32-byte field.
absl::Status CheckBlacklistItems(const google::protobuf::RepeatedPtrField<api::BlacklistItem>& items);
// The card ID right-aligned in 32 bytes (a checked item).
kx::KXBlacklist ConvertToKXBlacklist(const api::BlacklistItem& item);
api::BlacklistItem ConvertToBlacklistItem(const kx::KXBlacklist& item);

}  // namespace gateway::service::card::impl
