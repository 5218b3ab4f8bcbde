// Wiegand formats and configurations: API messages to device records and
// back, the bit-field layout, and the checks of a configuration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/service/wiegand/impl/convert.h"
#include "util/conv/record.h"

namespace gateway::service::wiegand::impl {
namespace wiegand_convert_test {

// A format of `length` bits whose one ID field marks every bit.
api::WiegandFormat Format(uint32_t id, uint32_t length = 26) {
  api::WiegandFormat f;
  f.set_formatid(id);
  f.set_length(length);
  // Each element of an ID field stands for one bit, and 1 puts that bit in the field, so `length`
  // ones cover the whole card number; validation requires an ID field to be at least as long as
  // the format.
  f.add_idfields(std::string(length, '\1'));
  return f;
}

// Builds a bit array with one element per value, keeping values other than 0 and 1 so the tests
// can show how those are read.
std::string Bits(std::initializer_list<int> bits) {
  std::string s;
  for (int b : bits) {
    s.push_back(static_cast<char>(b));
  }
  return s;
}

TEST(WiegandBitFieldTest, ExamplesOfTheLayout) {
  struct Case {
    std::string array;
    uint32_t length;
    std::vector<std::pair<int, uint8_t>> bytes;  // every other byte is 0
  };
  std::string first(26, '\0'), last(26, '\0'), card_bits_1_to_8(26, '\0');
  first[0] = 1;
  last[25] = 1;
  for (int i = 1; i <= 8; ++i) {
    card_bits_1_to_8[i] = 1;
  }
  // A field of L bits is right-aligned in the 32 bytes, with element 0 as its most significant
  // bit. For 26 bits, element 0 lands on bit 230 of 256, which is bit 1 of byte 28 (0x02), and
  // element 25 is bit 0 of byte 31. The ten-bit array 1010110011 splits into 10 in byte 30 (0x02)
  // and 10110011 in byte 31 (0xB3).
  const Case cases[] = {
      {first, 26, {{28, 0x02}}},
      {last, 26, {{31, 0x01}}},
      {Bits({1, 0, 1, 0, 1, 1, 0, 0, 1, 1}), 10, {{30, 0x02}, {31, 0xB3}}},
      {card_bits_1_to_8, 26, {{28, 0x01}, {29, 0xFE}}},
      {Bits({2, 2, 1}), 3, {{31, 0x01}}},     // an element other than 1 is a 0 bit
      {Bits({1}), 4, {{31, 0x08}}},           // missing elements are 0 bits
  };
  for (const Case& c : cases) {
    data::WiegandBitField field = MakeBitField(c.array, c.length);
    data::WiegandBitField want{};
    for (auto [index, value] : c.bytes) {
      want[index] = value;
    }
    EXPECT_EQ(field, want) << c.length;
  }
  data::WiegandBitField all;
  all.fill(0xFF);
  // A 256-bit array fills all 32 bytes, the largest length this layout holds.
  EXPECT_EQ(MakeBitField(std::string(256, '\1'), 256), all);
}

TEST(WiegandBitFieldTest, ReadingRightAlignsAndDropsEmptyFields) {
  std::string array = Bits({1, 0, 1, 0, 1, 1, 0, 0, 1, 1});
  // Reading with the same length returns the exact array that was written.
  EXPECT_EQ(GetBitArray(MakeBitField(array, 10), 10), array);
  // An all-zero field reads as nullopt rather than a string of zeros, and so does an array of 2s,
  // since those were written as 0 bits.
  EXPECT_EQ(GetBitArray(MakeBitField(std::string(26, '\0'), 26), 26), std::nullopt);
  EXPECT_EQ(GetBitArray(MakeBitField(Bits({2, 2}), 2), 2), std::nullopt);
}

TEST(WiegandFormatTest, EmptyIDFieldsDisappearAndNoneParitySlotsAreSkipped) {
  // The format ends up with three ID fields, the middle one all zero, and two parity slots.
  api::WiegandFormat f = Format(5);
  f.add_idfields(std::string(26, '\0'));
  f.add_idfields(std::string(26, '\1'));
  auto* none = f.add_parityfields();
  none->set_paritypos(3);
  none->set_paritytype(api::WIEGAND_PARITY_NONE);
  none->set_data(std::string(5, '\1'));  // shorter than the length: 0 bits past its end
  auto* odd = f.add_parityfields();
  odd->set_paritypos(25);
  odd->set_paritytype(api::WIEGAND_PARITY_ODD);
  odd->set_data(std::string(26, '\0'));
  // Writing keeps every slot in place: the empty ID field stays in slot 1 as a zero bit field, and
  // the NONE parity slot stays in slot 0 with type 0 and its position.
  data::KXWiegandFormat r = ToKXWiegandFormat(f);
  EXPECT_EQ(r.IDFields[1], data::WiegandBitField{});
  EXPECT_EQ(r.ParityType[0], 0);
  EXPECT_EQ(r.ParityPos[0], 3);
  // The five-element data is padded with 0 bits up to the 26-bit length.
  EXPECT_EQ(GetBitArray(r.ParityFields[0], 26), Bits({1, 1, 1, 1, 1}) + std::string(21, '\0'));

  // Reading back drops the empty ID field, leaving two, and skips the NONE parity slot, so the odd
  // slot returns as the only parity field.
  std::optional<api::WiegandFormat> back = ToWiegandFormat(5, r);
  ASSERT_EQ(back->idfields_size(), 2);
  EXPECT_EQ(back->idfields(1), std::string(26, '\1'));
  ASSERT_EQ(back->parityfields_size(), 1);
  EXPECT_EQ(back->parityfields(0).paritytype(), api::WIEGAND_PARITY_ODD);
  EXPECT_EQ(back->parityfields(0).paritypos(), 25u);
  // All-zero parity data reads as no bit array, so it comes back as empty data.
  EXPECT_TRUE(back->parityfields(0).data().empty());
}

// A configuration with `formats`, `slaves` and an optional CSN format.
api::WiegandConfig Config(std::vector<uint32_t> formats, std::vector<uint32_t> slaves = {}, int csn = -1) {
  // Card, slave and CSN formats get lengths 26, 34 and 32, and a negative `csn` leaves the CSN
  // format unset.
  api::WiegandConfig c;
  for (uint32_t id : formats) {
    *c.add_formats() = Format(id);
  }
  for (uint32_t id : slaves) {
    *c.add_slaveformats() = Format(id, 34);
  }
  if (csn >= 0) {
    *c.mutable_csnformat() = Format(static_cast<uint32_t>(csn), 32);
  }
  return c;
}

TEST(WiegandConfigTest, FormsSlotsAndSelectors) {
  struct Case {
    const char* name;
    api::WiegandConfig config;
    bool multi;
    uint32_t format_id;  // single form
    std::vector<uint32_t> slot_ids;
    uint16_t card_mask, input_mask;
    uint8_t csn_index;
  };
  std::vector<uint32_t> fifteen;
  for (uint32_t id = 1; id <= 15; ++id) {
    fifteen.push_back(id);
  }
  // A lone card format with no slave or CSN format stays in the single form with no multi block;
  // anything else uses the multi block, where slot s sets bit s+1 of a mask, so slots 0 and 1 give
  // 0x0006. A slave or CSN format whose ID matches a card format reuses that slot, while repeated
  // card IDs each take their own. The CSN index is the slot plus one, so 0 means no CSN slot.
  const Case cases[] = {
      {"single", Config({7}), false, 7, {}, 0, 0, 0},
      {"two card formats", Config({7, 9}), true, 0, {7, 9}, 0x0006, 0, 0},
      {"slave shares the card slot", Config({7}, {7}), true, 0, {7}, 0x0002, 0x0002, 0},
      {"slave of its own", Config({7}, {8}), true, 0, {7, 8}, 0x0002, 0x0004, 0},
      {"new CSN format", Config({7}, {}, 20), true, 0, {7, 20}, 0x0002, 0, 2},
      {"shared CSN format", Config({7}, {}, 7), true, 0, {7}, 0x0002, 0, 1},
      {"fifteen formats", Config(fifteen), true, 0, fifteen, 0xFFFE, 0, 0},
      {"slave with ID 0 takes a slot", Config({7}, {0}), true, 0, {7, 0}, 0x0002, 0x0004, 0},
      {"repeated card IDs each take a slot", Config({7, 7}), true, 0, {7, 7}, 0x0006, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must pass validation first, so the conversion is only exercised on accepted
    // configurations.
    ASSERT_TRUE(ValidateWiegandConfig(c.config).ok());
    KXWiegandConfigs r = ToKXWiegandConfig(c.config);
    EXPECT_EQ(r.multi.has_value(), c.multi);
    EXPECT_EQ(r.config.FormatID, c.format_id);
    EXPECT_EQ(r.config.WiegandCardMask, c.card_mask);
    EXPECT_EQ(r.config.WiegandInputMask, c.input_mask);
    EXPECT_EQ(r.config.WiegandCSNIndex, c.csn_index);
    if (!c.multi) {
      EXPECT_EQ(r.config.Format, ToKXWiegandFormat(c.config.formats(0)));
      continue;
    }
    // In the multi form the single-format fields stay zero, including FormatID.
    EXPECT_EQ(r.config.Format, data::KXWiegandFormat{});
    // Used slots carry a non-zero length; every slot past them stays default-constructed.
    for (size_t s = 0; s < data::kMaxWiegandFormats; ++s) {
      if (s < c.slot_ids.size()) {
        EXPECT_EQ(r.multi->Formats[s].FormatID, c.slot_ids[s]) << s;
        EXPECT_NE(r.multi->Formats[s].Format.Length, 0u) << s;
      } else {
        EXPECT_EQ(r.multi->Formats[s], data::KXWiegandInConfig{}) << s;
      }
    }
    // Read back through the wire form.
    auto config = util::conv::FromBytes<data::KXWiegandConfig>(util::conv::ToBytes(r.config));
    auto multi = util::conv::FromBytes<data::KXWiegandMultiConfig>(util::conv::ToBytes(*r.multi));
    ASSERT_TRUE(config.ok() && multi.ok());
    KXWiegandConfigs read{*config, *multi};
    ASSERT_TRUE(CheckWiegandRecords(read).ok());
    std::optional<api::WiegandConfig> back = ToWiegandConfig(read);
    // Card formats must come back byte for byte, but slave and CSN formats are compared only by
    // count and presence, as the next test shows.
    ASSERT_EQ(back->formats_size(), c.config.formats_size());
    for (int i = 0; i < back->formats_size(); ++i) {
      EXPECT_EQ(back->formats(i).SerializeAsString(), c.config.formats(i).SerializeAsString());
    }
    ASSERT_EQ(back->slaveformats_size(), c.config.slaveformats_size());
    EXPECT_EQ(back->has_csnformat(), c.config.has_csnformat());
  }
}

// A slave that shared the card slot is rebuilt from that slot, so it returns with the card
// format's 26 bits instead of the 34 bits that were sent.
TEST(WiegandConfigTest, SharedSlaveSlotReadsBackAsTheCardFormat) {
  api::WiegandConfig c = Config({7}, {7});
  KXWiegandConfigs r = ToKXWiegandConfig(c);
  std::optional<api::WiegandConfig> back = ToWiegandConfig(r);
  ASSERT_EQ(back->slaveformats_size(), 1);
  EXPECT_EQ(back->slaveformats(0).SerializeAsString(), c.formats(0).SerializeAsString());
}

TEST(WiegandConfigTest, SettingsKeepTheLowBitsOfTheirFields) {
  api::WiegandConfig c = Config({7});
  c.set_mode(api::WIEGAND_IN_OUT);
  c.set_usewiegandbypass(true);
  c.set_failcode(300);
  c.set_outpulseinterval(70000);
  c.set_outpulsewidth(40);
  c.set_usewieganduserid(api::WIEGAND_OUT_USER_ID);
  KXWiegandConfigs r = ToKXWiegandConfig(c);
  // Values are cut to their field widths, not refused: fail code 300 keeps its low byte, 300 - 256
  // = 44, and interval 70000 keeps its low 16 bits, 70000 - 65536 = 4464.
  EXPECT_EQ(r.config.FailCode, 44);
  EXPECT_EQ(r.config.OutPulseInterval, 4464);
  std::vector<uint8_t> bytes = util::conv::ToBytes(r.config);
  // Byte 0 holds the mode, stored as 2 for in-and-out, and byte 1 holds the bypass flag.
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[8], 7);     // FormatID
  EXPECT_EQ(bytes[285], 2);   // UseWiegandUserID
  bytes[1] = 2;               // a flag byte other than 1 reads false
  // Only the config record is given, with no multi block.
  std::optional<api::WiegandConfig> back =
      ToWiegandConfig({*util::conv::FromBytes<data::KXWiegandConfig>(bytes), std::nullopt});
  EXPECT_FALSE(back->usewiegandbypass());
  // The cut fail code reads back as 44, not 300, and the mode is untouched by the change to byte
  // 1.
  EXPECT_EQ(back->failcode(), 44u);
  EXPECT_EQ(back->mode(), api::WIEGAND_IN_OUT);
}

TEST(WiegandConfigTest, DeviceRecordsBeyondTheLimitsAreRefused) {
  // The multi block is present but empty, so the masks decide which records are checked.
  KXWiegandConfigs r{.multi = data::KXWiegandMultiConfig{}};
  r.config.Format.Length = 257;
  // With no mask bit set, the single format is checked and reported as format 0.
  EXPECT_EQ(CheckWiegandRecords(r).message(), "Invalid wiegand format 0: length 257 > 256");
  r.config.WiegandCardMask = 0x0004;  // the single format is not in use now
  EXPECT_TRUE(CheckWiegandRecords(r).ok());
  // Card mask 0x0004 selects slot 1, so its length is now checked and reported under FormatID 8.
  r.multi->Formats[1] = {.FormatID = 8, .Format = {.Length = 300}};
  EXPECT_EQ(CheckWiegandRecords(r).message(), "Invalid wiegand format 8: length 300 > 256");
  r.config.WiegandCardMask = 0x0002;
  // Mask 0x0002 selects only slot 0, so slot 1's length is not checked and the CSN index, limited
  // to 15, fails instead.
  r.config.WiegandCSNIndex = 16;
  EXPECT_EQ(CheckWiegandRecords(r).message(), "Invalid wiegand CSN index: 16 > 15");
  r.config.WiegandCSNIndex = 2;
  // CSN index 2 selects slot 1, so its length is checked again although no card mask bit selects
  // it.
  EXPECT_EQ(CheckWiegandRecords(r).message(), "Invalid wiegand format 8: length 300 > 256");
}

TEST(WiegandValidationTest, TextsInOrder) {
  struct Case {
    const char* name;
    api::WiegandConfig config;
    std::string text;
  };
  // Applies `change` to a copy of one format and makes it the only card format.
  auto with = [](api::WiegandFormat f, auto change) {
    change(f);
    api::WiegandConfig c;
    *c.add_formats() = f;
    return c;
  };
  std::vector<uint32_t> sixteen;
  for (uint32_t id = 1; id <= 16; ++id) {
    sixteen.push_back(id);
  }
  // Fifteen distinct IDs plus a second ID 1.
  std::vector<uint32_t> fifteen_and_repeat(sixteen.begin(), sixteen.end() - 1);
  fifteen_and_repeat.push_back(1);
  // Each case breaks one rule, and the message is compared exactly. A format needs at most 256
  // bits, one to four ID fields each at least as long as the format, at most four parity fields, a
  // parity position below the length, and odd parity data as long as the format. Slots are counted
  // over card and CSN formats, with repeated card IDs counted each time, up to 15.
  const Case cases[] = {
      {"no format", api::WiegandConfig(), "At least one format should be defined"},
      {"257 bits", with(Format(1), [](auto& f) { f.set_length(257); }),
       "Maximum bit length of a wiegand format is 256: 257"},
      {"no ID field", with(Format(1), [](auto& f) { f.clear_idfields(); }), "There should be at least one ID field"},
      {"five ID fields", with(Format(3), [](auto& f) {
         for (int i = 0; i < 4; ++i) f.add_idfields(std::string(26, '\1'));
       }),
       "Too may ID field 3: 5 > 4"},
      {"short ID field", with(Format(1), [](auto& f) { f.set_idfields(0, std::string(20, '\1')); }),
       "Insufficient ID fields: 20 26"},
      {"five parity fields", with(Format(4), [](auto& f) {
         for (int i = 0; i < 5; ++i) f.add_parityfields()->set_paritypos(1);
       }),
       "Too may parity fields 4: 5 > 4"},
      {"parity position at the length", with(Format(1), [](auto& f) { f.add_parityfields()->set_paritypos(26); }),
       "Invaliid parity bit position: 26 26"},
      {"short odd parity", with(Format(1), [](auto& f) {
         auto* p = f.add_parityfields();
         p->set_paritytype(api::WIEGAND_PARITY_ODD);
         p->set_data(std::string(20, '\1'));
       }),
       "Insufficient parity field: 20 26"},
      {"sixteen distinct IDs", Config(sixteen), "Too many wiegand formats: 16 > 15"},
      {"sixteenth ID in the CSN format", Config({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}, 16),
       "Too many wiegand formats: 16 > 15"},
      {"a repeated ID needs a sixteenth slot", Config(fifteen_and_repeat), "Too many wiegand formats: 16 > 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    absl::Status s = ValidateWiegandConfig(c.config);
    if (c.text.empty()) {
      EXPECT_TRUE(s.ok()) << s;
      continue;
    }
    EXPECT_EQ(s.message(), c.text);
  }
  // The same short data under no parity passes; 256 bits with full fields too.
  EXPECT_TRUE(ValidateWiegandConfig(with(Format(1), [](auto& f) {
                auto* p = f.add_parityfields();
                p->set_paritytype(api::WIEGAND_PARITY_NONE);
                p->set_data(std::string(20, '\1'));
              })).ok());
  api::WiegandConfig full;
  *full.add_formats() = Format(1, 256);
  EXPECT_TRUE(ValidateWiegandConfig(full).ok());
}

TEST(WiegandDeviceTest, WiringMapsLedsGreenFirst) {
  api::WiegandDeviceInfo info;
  info.set_deviceid(77);
  info.mutable_greenledoutput()->set_deviceid(5);
  info.mutable_greenledoutput()->set_port(2);
  info.mutable_redledoutput()->set_deviceid(5);
  info.mutable_redledoutput()->set_port(3);
  info.mutable_buzzeroutput()->set_deviceid(6);
  info.mutable_buzzeroutput()->set_port(65537);
  info.mutable_tamperinput()->set_deviceid(0);  // stored as none
  info.mutable_tamperinput()->set_port(9);
  data::KXWiegandDeviceConfig r = ToDeviceConfig(info);
  std::vector<uint8_t> bytes = util::conv::ToBytes(r);
  // The device record is a fixed 208 bytes; LED entries sit 16 bytes apart, as Led[0]'s port is at
  // byte 12 and Led[1]'s at byte 28.
  ASSERT_EQ(bytes.size(), 208u);
  EXPECT_EQ(bytes[8], 5);    // Led[0] (green) device
  EXPECT_EQ(bytes[12], 2);   // Led[0] port
  EXPECT_EQ(bytes[28], 3);   // Led[1] (red) port
  EXPECT_EQ(bytes[40], 6);   // buzzer device
  EXPECT_EQ(bytes[44], 1);   // port 65537 keeps its low 16 bits
  // A tamper device ID of 0 is kept as 0, whatever the port.
  EXPECT_EQ(r.Tamper.DeviceID, 0u);

  // The device ID comes from the argument, and the zero tamper entry reads back as no tamper
  // input, so its port 9 is lost.
  api::WiegandDeviceInfo back = ToWiegandDevice(77, r);
  EXPECT_EQ(back.deviceid(), 77u);
  EXPECT_FALSE(back.has_tamperinput());
  EXPECT_EQ(back.greenledoutput().port(), 2u);
  EXPECT_EQ(back.redledoutput().port(), 3u);
  EXPECT_EQ(back.buzzeroutput().port(), 1u);

  api::WiegandDeviceInfo bare;
  bare.set_deviceid(9);
  // A message with only a device ID maps to an all-zero record, and that record maps back to the
  // same message.
  EXPECT_EQ(util::conv::ToBytes(ToDeviceConfig(bare)), std::vector<uint8_t>(208, 0));
  EXPECT_EQ(ToWiegandDevice(9, ToDeviceConfig(bare)).SerializeAsString(), bare.SerializeAsString());
}

TEST(WiegandRecordTest, OffsetsOfTheMultiBlock) {
  data::KXWiegandMultiConfig m;
  m.Formats[2].FormatID = 0x11;
  m.Formats[2].Format.Length = 0x22;
  std::vector<uint8_t> bytes = util::conv::ToBytes(m);
  // The multi block sits at fixed offsets: slot 2's FormatID is at byte 608 and its format length
  // 4 bytes later.
  EXPECT_EQ(bytes[608], 0x11);
  EXPECT_EQ(bytes[612], 0x22);
}

}  // namespace wiegand_convert_test
}  // namespace gateway::service::wiegand::impl
