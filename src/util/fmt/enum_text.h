#pragma once

// The text form of a protobuf enumeration value: its first declared name, or
// its decimal number when the value has no name.

#include <string>

#include <google/protobuf/descriptor.h>

namespace util::fmt {

inline std::string EnumText(const google::protobuf::EnumDescriptor* type, int value) {
  const google::protobuf::EnumValueDescriptor* named = type->FindValueByNumber(value);
  return named != nullptr ? named->name() : std::to_string(value);
}

}  // namespace util::fmt
