#pragma once

// Text forms of the device link status and of the device model code, for log
// lines. The status enumeration itself is the DeviceManager's.

#include <cstdint>
#include <string>

#include "proto/device/status.h"

namespace proto::command::device::data {

// The link status of a device: "DISCONNECTED" ... "TLS_NOT_ALLOWED", or
// "Status(<n>)" for a value without a name.
using Status = ::proto::device::Status;
using ::proto::device::StatusName;

// The device model code a device reports at the handshake.
enum class Type : int32_t {
  KX_UNDEFINED = 0,
  KX_MODEL_1 = 1,
  KX_MODEL_2 = 2,
  KX_MODEL_3 = 3,
  KX_MODEL_4 = 4,
  KX_MODEL_5 = 5,
  KX_MODEL_6 = 6,
  KX_MODEL_7 = 7,
  KX_MODEL_8 = 8,
  KX_MODEL_9 = 9,
  KX_MODEL_10 = 10,
  KX_MODEL_11 = 11,
  KX_MODEL_12 = 12,
  KX_MODEL_13 = 13,
  KX_MODEL_14 = 14,
  KX_MODEL_15 = 15,
  KX_MODEL_16 = 16,
  KX_MODEL_17 = 17,
  KX_MODEL_18 = 18,
  KX_MODEL_19 = 19,
  KX_MODEL_20 = 20,
  KX_MODEL_21 = 21,
  KX_MODEL_22 = 22,
  KX_MODEL_23 = 23,
  KX_MODEL_24 = 24,
  KX_MODEL_25 = 25,
  KX_MODEL_26 = 26,
  KX_MODEL_29 = 29,
  KX_MODEL_30 = 30,
  KX_MODEL_31 = 31,
  KX_MODEL_32 = 32,
  KX_MODEL_33 = 33,
  KX_RS485_SLAVE = 128,
  KX_UNKNOWN = 255,
};

// "KX_UNDEFINED", "KX_MODEL_<n>", "KX_RS485_SLAVE", "KX_UNKNOWN", or
// "Type(<n>)" (signed decimal) for a code without a name.
std::string TypeName(int32_t type);
inline std::string TypeName(Type type) { return TypeName(static_cast<int32_t>(type)); }
inline std::string FormatValue(Type type, bool /*plus*/) { return TypeName(type); }

// Devices of types 29 and 30 form the extended-face family.
inline bool IsZ4Type(int32_t type) {
  return type == static_cast<int32_t>(Type::KX_MODEL_29) || type == static_cast<int32_t>(Type::KX_MODEL_30);
}

}  // namespace proto::command::device::data
