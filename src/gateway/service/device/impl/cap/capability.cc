/*
 * Holds a compile-time table of per-model capability rows and turns one row into a CapabilityInfo.
 * The consteval Marks parses each row's string of feature marks into a bitmask while the program
 * is compiled, so a malformed row fails the build. A static_assert checks that the model codes
 * rise strictly. GetCapability finds the row by a linear scan. For each set bit it calls the
 * setter at the same index in kSetters. The Column enum, kSetters and the column order of every
 * marks string must therefore stay in step.
 */
#include "gateway/service/device/impl/cap/capability.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "util/fmt/enum_text.h"
#include "util/log/log.h"

namespace gateway::service::device::impl::cap {
namespace {

// The flag columns of the table, in field-number order.
enum Column : int {
  // A column's position is its bit number: kPIN is bit 0 and kQR is bit 21. kNumColumns, which is
  // 22, sizes kSetters and is the exact number of marks Marks accepts.
  kPIN, kCard, kCard1x, kSEOS, kFinger, kFace,  // fields 3-8
  kUserName, kUserPhoto, kUserPhrase,           // fields 10-12
  kWLAN, kImageLog, kVOIP,                      // fields 20-22
  kTNA, kJobCode,                               // fields 30-31
  kWiegand, kWiegandMulti, kTriggerAction, kDST, kDNS,  // fields 40-44
  kOSDPKey, kRS485Ext,                          // fields 50-51
  kQR,                                          // field 60
  kNumColumns,
};

using Setter = void (CapabilityInfo::*)(bool);

// One setter per column, in column order.
constexpr std::array<Setter, kNumColumns> kSetters = {
    &CapabilityInfo::set_pinsupported,          &CapabilityInfo::set_cardsupported,
    &CapabilityInfo::set_card1xsupported,       &CapabilityInfo::set_seossupported,
    &CapabilityInfo::set_fingersupported,       &CapabilityInfo::set_facesupported,
    &CapabilityInfo::set_usernamesupported,     &CapabilityInfo::set_userphotosupported,
    &CapabilityInfo::set_userphrasesupported,   &CapabilityInfo::set_wlansupported,
    &CapabilityInfo::set_imagelogsupported,     &CapabilityInfo::set_voipsupported,
    &CapabilityInfo::set_tnasupported,          &CapabilityInfo::set_jobcodesupported,
    &CapabilityInfo::set_wiegandsupported,      &CapabilityInfo::set_wiegandmultisupported,
    &CapabilityInfo::set_triggeractionsupported, &CapabilityInfo::set_dstsupported,
    &CapabilityInfo::set_dnssupported,          &CapabilityInfo::set_osdpkeysupported,
    &CapabilityInfo::set_rs485extsupported,     &CapabilityInfo::set_qrsupported,
};

// Turns one row of marks, "Y" (supported) or "-" per column with blanks
// ignored, into column bits. A row with a wrong mark or count does not compile.
consteval uint32_t Marks(std::string_view marks) {
  // Each non-blank mark moves to the next column, and a Y sets that column's bit. The first group
  // "-Y--Y-" of model 1 sets bits 1 and 4, card and finger, which is 18 in the low bits.
  uint32_t flags = 0;
  int column = 0;
  for (char c : marks) {
    if (c == ' ') {
      continue;
    }
    // Marks is consteval, so reaching a throw ends the constant evaluation. A 23rd mark, or any
    // character other than Y, - or a space, is a compile error, never a run-time exception.
    if (column >= kNumColumns || (c != 'Y' && c != '-')) {
      throw "capability row: expected one Y or - per column";
    }
    if (c == 'Y') {
      flags |= 1u << column;
    }
    ++column;
  }
  // A row one mark short would otherwise leave its last column silently false; this check makes
  // that a build error as well.
  if (column != kNumColumns) {
    throw "capability row: too few columns";
  }
  return flags;
}

// Rows whose max_users is 0 and whose marks are all '-' (models 6, 7, 11, 15 and 16) still count
// as known. GetCapability returns a record with every flag false for them, not kUnimplemented.
struct Row {
  int32_t model;
  uint32_t max_users;
  uint32_t flags;  // bit i = column i
};

// One row per model code, in ascending order. Marks are grouped by field
// number:
//   PIN card 1x SEOS finger face | userName userPhoto userPhrase |
//   WLAN imageLog VOIP | TNA jobCode |
//   wiegand wiegandMulti triggerAction DST DNS | OSDPKey RS485Ext | QR
constexpr Row kRows[] = {
    {1,  5000,   Marks("-Y--Y- --- --- Y- YYY-Y -- -")},
    {2,  5000,   Marks("-Y--Y- --- --- Y- YYY-Y -- -")},
    {3,  5000,   Marks("YY--Y- --- --- Y- YYY-Y -- -")},
    {4,  40000,  Marks("-Y---- --- --- Y- YYY-Y -- -")},
    {5,  50000,  Marks("-Y---- --- --- Y- YYY-Y -- -")},
    {6,  0,      Marks("------ --- --- -- ----- -- -")},
    {7,  0,      Marks("------ --- --- -- ----- -- -")},
    {8,  500000, Marks("YYYYY- Y-- Y-- Y- YYYYY Y- -")},
    {9,  500000, Marks("YYYYY- YY- YYY YY YYYYY Y- -")},
    {10, 30000,  Marks("YYYY-Y YYY YYY YY YYYYY Y- -")},
    {11, 0,      Marks("------ --- --- -- ----- -- -")},
    {12, 500000, Marks("YYY-Y- Y-- --- YY YYYYY Y- -")},
    {13, 500000, Marks("-YYYY- --- --- Y- YYYYY Y- -")},
    {14, 500000, Marks("------ --- --- -- YYYYY YY -")},
    {15, 0,      Marks("------ --- --- -- ----- -- -")},
    {16, 0,      Marks("------ --- --- -- ----- -- -")},
    {17, 500000, Marks("-YYYY- --- --- Y- YYYYY -- -")},
    {18, 10000,  Marks("YYYYY- Y-- --- YY YYYYY Y- -")},
    {19, 80000,  Marks("-YYY-- --- --- YY YYYYY Y- -")},
    {21, 5000,   Marks("-YYYY- --- --- Y- ----- Y- -")},
    {22, 50000,  Marks("-YYY-- --- --- Y- YYYYY Y- -")},
    {24, 50000,  Marks("YYYY-- --- --- Y- YYYYY Y- -")},
    {25, 30000,  Marks("YYYY-Y Y-Y Y-- YY YYYYY Y- -")},
    {26, 80000,  Marks("YYYY-- --- --- YY YYYYY Y- -")},
    {29, 100000, Marks("YY-YYY YYY --Y YY YYYYY Y- -")},
    {30, 100000, Marks("YY-Y-Y YYY --Y YY YYYYY Y- -")},
    {31, 500000, Marks("YYYY-- YYY -YY YY YYYYY Y- Y")},
    {32, 500000, Marks("YYYY-- YYY -YY YY YYYYY Y- -")},
    {34, 500000, Marks("YYYYY- YYY -Y- YY YYYYY Y- -")},
    {35, 100000, Marks("YYYY-- YYY YYY YY YYYYY Y- Y")},
    {38, 500000, Marks("YYYYY- Y-- Y-- Y- YYYYY Y- -")},
};

// The static_assert evaluates this at compile time. The strict comparison also rejects a repeated
// model code, so find_if's first match is the only one.
constexpr bool Ascending() {
  for (size_t i = 1; i < std::size(kRows); ++i) {
    if (kRows[i - 1].model >= kRows[i].model) {
      return false;
    }
  }
  return true;
}
static_assert(Ascending(), "one row per model, in ascending order");

}  // namespace

absl::StatusOr<CapabilityInfo> GetCapability(int32_t model) {
  // A linear scan over the 31 rows. It does not use the ascending order, which serves only the
  // uniqueness check.
  const Row* row = std::find_if(std::begin(kRows), std::end(kRows),
                                [model](const Row& r) { return r.model == model; });
  if (row == std::end(kRows)) {
    // The unknown code is named through the ruvo.device.Type descriptor, and the same text goes
    // into both the log line and the returned status.
    std::string text = util::fmt::EnumText(::ruvo::device::Type_descriptor(), model);
    util::log::ErrorLogger.Printf("Device Type %s is not supported", text);
    return absl::UnimplementedError(absl::StrCat("Device Type ", text, " is not supported"));
  }
  CapabilityInfo info;
  // max_users is copied as it is. type and alphanumericIDSupported are left unset for the caller.
  info.set_maxnumofuser(row->max_users);
  // Only set bits call a setter, and cleared bits leave the field at its default false. Model 14
  // sets only wiegand through DNS, OSDPKey and RS485Ext, so its rs485extsupported is true and its
  // pinsupported false.
  for (int column = 0; column < kNumColumns; ++column) {
    if ((row->flags >> column) & 1u) {
      (info.*kSetters[column])(true);
    }
  }
  return info;
}

}  // namespace gateway::service::device::impl::cap
