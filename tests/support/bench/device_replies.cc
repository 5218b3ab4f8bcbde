/*
 * Builds the scripted reply to the factory configuration read: a serialized KXFactoryConfig record
 * behind a header of four 32-bit words.
 */
#include "support/bench/device_replies.h"

#include "proto/command/config/data/factory.h"
#include "util/conv/record.h"

namespace test_support::bench {

simdev::Bytes FactoryReply() {
  proto::command::config::data::KXFactoryConfig f;
  f.MACAddr = {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  f.ModelName = "Bench Reader";
  f.FirmwareVer = {1, 5, 2};
  f.FirmwareRev = "bench";
  simdev::Bytes record = util::conv::ToBytes(f);
  simdev::Bytes out;
  util::conv::Writer w(out);
  w.U32(0x1);
  // Counts the two words that follow plus the record, so a 100-byte record gives 108.
  w.U32(static_cast<uint32_t>(record.size() + 8));
  w.U32(0x1);
  w.U32(static_cast<uint32_t>(record.size()));
  w.Bytes(record);
  return out;
}

}  // namespace test_support::bench
