// Pins the wire contract of the Connect and Device schemas: field numbers that
// clients depend on (several differ from declaration order), enumeration
// values and aliases, and the shape of both services.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "google/protobuf/descriptor.h"
#include "orvelin/service/connect/connect.pb.h"
#include "orvelin/service/device/device.pb.h"

namespace service_connect_device_schema_test {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::ServiceDescriptor;

const DescriptorPool& Pool() {
  // Touch both files so their descriptors are registered.
  ruvo::connect::DeviceInfo::descriptor();
  ruvo::device::CapabilityInfo::descriptor();
  return *DescriptorPool::generated_pool();
}

// The type of a field as text: the scalar type's name, or the full name of the
// enumeration or message it refers to.
std::string TypeText(const FieldDescriptor& f) {
  // The enum check comes before the message check, and a scalar falls through to `type_name()`.
  // For example, `lastTry` gives "uint32", while `DeviceInfo.type` gives "ruvo.device.Type".
  if (f.enum_type() != nullptr) {
    return f.enum_type()->full_name();
  }
  if (f.message_type() != nullptr) {
    return f.message_type()->full_name();
  }
  return f.type_name();
}

// Each row holds the message's full name, the field name, the expected number, the expected
// `TypeText` result and whether the field is repeated.
struct FieldCase {
  std::string message;
  std::string field;
  int number;
  std::string type;
  bool repeated;
};

TEST(ConnectDeviceSchemaTest, FieldNumbersAndTypes) {
  // Rows are looked up by name, so their order does not matter. Connect messages refer to
  // `ruvo.device.Type` and `ruvo.err.ErrorResponse`, so those files must be in the pool as well.
  const std::vector<FieldCase> cases = {
      {"ruvo.connect.ConnectInfo", "IPAddr", 1, "string", false},
      {"ruvo.connect.AsyncConnectInfo", "useSSL", 4, "bool", false},
      {"ruvo.connect.AcceptFilter", "subnetMasks", 4, "string", true},
      {"ruvo.connect.PendingDeviceInfo", "type", 4, "ruvo.device.Type", false},
      {"ruvo.connect.PendingDeviceInfo", "lastTry", 3, "uint32", false},
      {"ruvo.connect.DeviceInfo", "type", 8, "ruvo.device.Type", false},
      {"ruvo.connect.DeviceInfo", "connectionMode", 2, "ruvo.connect.ConnectionMode", false},
      {"ruvo.connect.DeviceInfo", "status", 5, "ruvo.connect.Status", false},
      {"ruvo.connect.SearchDeviceInfo", "serverAddr", 8, "string", false},
      {"ruvo.connect.SlaveDeviceInfo", "wiegandSlaveDeviceIDs", 3, "uint32", true},
      {"ruvo.connect.SubscribeStatusRequest", "queueSize", 1, "int32", false},
      {"ruvo.connect.StatusChange", "timestamp", 3, "uint32", false},
      {"ruvo.connect.EnableSSLMultiResponse", "deviceErrors", 1, "ruvo.err.ErrorResponse", true},
      {"ruvo.device.FactoryInfo", "MACAddr", 2, "string", false},
      {"ruvo.device.FactoryInfo", "boardVersion", 7, "string", false},
      {"ruvo.device.DeviceCapability", "maxRS485Channels", 19, "uint32", false},
      {"ruvo.device.DeviceCapability", "cameraSupported", 20, "bool", false},
      {"ruvo.device.DeviceCapability", "PINInputSupported", 43, "bool", false},
      {"ruvo.device.DeviceCapability", "extendedFaceOnlySupported", 55, "bool", false},
      {"ruvo.device.DeviceCapability", "extendedIdFaceSupported", 80, "bool", false},
      {"ruvo.device.DeviceCapability", "qrAsCSNSupported", 98, "bool", false},
      {"ruvo.device.CapabilityInfo", "type", 1, "ruvo.device.Type", false},
      {"ruvo.device.CapabilityInfo", "userNameSupported", 10, "bool", false},
      {"ruvo.device.CapabilityInfo", "alphanumericIDSupported", 13, "bool", false},
      {"ruvo.device.CapabilityInfo", "VOIPSupported", 22, "bool", false},
      {"ruvo.device.CapabilityInfo", "TNASupported", 30, "bool", false},
      {"ruvo.device.CapabilityInfo", "OSDPKeySupported", 50, "bool", false},
      {"ruvo.device.CapabilityInfo", "QRSupported", 60, "bool", false},
      {"ruvo.device.ResetConfigMultiRequest", "withDB", 3, "bool", false},
      {"ruvo.device.UpgradeFirmwareRequest", "firmwareData", 2, "bytes", false},
      {"ruvo.device.GetHashKeyResponse", "checksum", 2, "uint32", false},
      {"ruvo.device.SetHashKeyRequest", "hashKey", 3, "bytes", false},
      {"ruvo.device.LockMultiResponse", "deviceErrors", 1, "ruvo.err.ErrorResponse", true},
  };
  for (const FieldCase& c : cases) {
    const Descriptor* message = Pool().FindMessageTypeByName(c.message);
    // An ASSERT ends the whole test at the first missing message or field, and later rows go
    // unchecked. A wrong number, type or repeated flag only records a failure and moves on.
    ASSERT_NE(message, nullptr) << c.message;
    const FieldDescriptor* field = message->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.message << "." << c.field;
    EXPECT_EQ(field->number(), c.number) << c.message << "." << c.field;
    EXPECT_EQ(TypeText(*field), c.type) << c.message << "." << c.field;
    EXPECT_EQ(field->is_repeated(), c.repeated) << c.message << "." << c.field;
  }
  // FactoryInfo leaves field 1 unused; CapabilityInfo has gaps.
  EXPECT_EQ(ruvo::device::FactoryInfo::descriptor()->FindFieldByNumber(1), nullptr);
  // Field 9 must stay free in `CapabilityInfo`, so a new field placed in that gap would fail here.
  EXPECT_EQ(ruvo::device::CapabilityInfo::descriptor()->FindFieldByNumber(9), nullptr);
}

// Each row holds the enum's full name, one value name and the number it must have.
struct EnumCase {
  std::string enumeration;
  std::string name;
  int number;
};

// DEFAULT shares number 0 with SERVER_TO_DEVICE, so `ConnectionMode` holds an alias. `Type` has
// named values spread from 5 to 255, with gaps between them.
TEST(ConnectDeviceSchemaTest, EnumerationValues) {
  const std::vector<EnumCase> cases = {
      {"ruvo.connect.ConnectionMode", "SERVER_TO_DEVICE", 0},
      {"ruvo.connect.ConnectionMode", "DEVICE_TO_SERVER", 1},
      {"ruvo.connect.ConnectionMode", "DEFAULT", 0},
      {"ruvo.connect.Status", "TCP_CANNOT_CONNECT", 256},
      {"ruvo.connect.Status", "TCP_NOT_ALLOWED", 257},
      {"ruvo.connect.Status", "TLS_CANNOT_CONNECT", 512},
      {"ruvo.connect.Status", "TLS_NOT_ALLOWED", 513},
      {"ruvo.device.Type", "MODEL_LEGACY_MAX", 5},
      {"ruvo.device.Type", "RS485_SLAVE", 128},
      {"ruvo.device.Type", "MODEL_38", 38},
      {"ruvo.device.Type", "UNKNOWN", 255},
      {"ruvo.device.SwitchType", "NORMALLY_CLOSED", 1},
      {"ruvo.device.LEDColor", "LED_COLOR_WHITE", 7},
      {"ruvo.device.BuzzerTone", "BUZZER_TONE_HIGH", 3},
  };
  for (const EnumCase& c : cases) {
    const EnumDescriptor* e = Pool().FindEnumTypeByName(c.enumeration);
    ASSERT_NE(e, nullptr) << c.enumeration;
    const auto* value = e->FindValueByName(c.name);
    ASSERT_NE(value, nullptr) << c.enumeration << "." << c.name;
    EXPECT_EQ(value->number(), c.number) << c.enumeration << "." << c.name;
  }
  // A number's text form is its first declared name; unnamed codes have none.
  EXPECT_EQ(ruvo::connect::ConnectionMode_descriptor()->FindValueByNumber(0)->name(),
            "SERVER_TO_DEVICE");
  // `MODEL_LEGACY_MAX` is also 5, yet the number's text form must be "MODEL_5".
  EXPECT_EQ(ruvo::device::Type_descriptor()->FindValueByNumber(5)->name(), "MODEL_5");
  // These numbers sit between named values, such as 37 and 39 around `MODEL_38` and 127 and 129
  // around `RS485_SLAVE`. They have no name, so the lookup must give nullptr.
  for (int unnamed : {27, 28, 36, 37, 39, 127, 129, 254}) {
    EXPECT_EQ(ruvo::device::Type_descriptor()->FindValueByNumber(unnamed), nullptr) << unnamed;
  }
}

// Values with no name, 27 for the type and 999 for the status, must come back unchanged after a
// serialize and parse round trip. DEFAULT and SERVER_TO_DEVICE share 0, so the last check holds
// whichever name was set.
TEST(ConnectDeviceSchemaTest, OpenEnumerationsKeepUnnamedNumbers) {
  ruvo::connect::DeviceInfo info;
  info.set_type(static_cast<ruvo::device::Type>(27));
  info.set_status(static_cast<ruvo::connect::Status>(999));
  info.set_connectionmode(ruvo::connect::DEFAULT);
  ruvo::connect::DeviceInfo back;
  ASSERT_TRUE(back.ParseFromString(info.SerializeAsString()));
  EXPECT_EQ(back.type(), 27);
  EXPECT_EQ(back.status(), 999);
  EXPECT_EQ(back.connectionmode(), ruvo::connect::SERVER_TO_DEVICE);
}

// Each row holds a method name and the full names of its input and output types.
struct MethodCase {
  std::string method;
  std::string input;
  std::string output;
};

// Every method must be non-client-streaming. Only the method named by `streaming` may be server
// streaming, and it must be. An empty `streaming` matches no method, so then every method must be
// unary. The listed methods are then spot-checked by their input and output type names.
void ExpectService(const std::string& service_name, int method_count,
                   const std::vector<MethodCase>& methods, const std::string& streaming) {
  const ServiceDescriptor* service = Pool().FindServiceByName(service_name);
  ASSERT_NE(service, nullptr) << service_name;
  EXPECT_EQ(service->method_count(), method_count) << service_name;
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* m = service->method(i);
    EXPECT_FALSE(m->client_streaming()) << m->full_name();
    EXPECT_EQ(m->server_streaming(), m->name() == streaming) << m->full_name();
  }
  for (const MethodCase& c : methods) {
    const auto* m = service->FindMethodByName(c.method);
    ASSERT_NE(m, nullptr) << service_name << "/" << c.method;
    EXPECT_EQ(m->input_type()->full_name(), c.input) << c.method;
    EXPECT_EQ(m->output_type()->full_name(), c.output) << c.method;
  }
}

TEST(ConnectDeviceSchemaTest, Services) {
  // Connect has 19 methods. `SubscribeStatus` is its one server-streaming call, and it returns
  // `StatusChange` rather than a type named after the call.
  ExpectService("ruvo.connect.Connect", 19,
                {{"Connect", "ruvo.connect.ConnectRequest", "ruvo.connect.ConnectResponse"},
                 {"SearchDevice", "ruvo.connect.SearchDeviceRequest",
                  "ruvo.connect.SearchDeviceResponse"},
                 {"DisableSSLMulti", "ruvo.connect.DisableSSLMultiRequest",
                  "ruvo.connect.DisableSSLMultiResponse"},
                 {"SubscribeStatus", "ruvo.connect.SubscribeStatusRequest",
                  "ruvo.connect.StatusChange"}},
                "SubscribeStatus");
  ExpectService("ruvo.device.Device", 20,
                {{"GetCapabilityInfo", "ruvo.device.GetCapabilityInfoRequest",
                  "ruvo.device.GetCapabilityInfoResponse"},
                 {"DeleteRootCA", "ruvo.device.DeleteRootCARequest",
                  "ruvo.device.DeleteRootCAResponse"},
                 {"UpgradeFirmwareMulti", "ruvo.device.UpgradeFirmwareMultiRequest",
                  "ruvo.device.UpgradeFirmwareMultiResponse"},
                 {"SetHashKey", "ruvo.device.SetHashKeyRequest",
                  "ruvo.device.SetHashKeyResponse"}},
                "");
  // `message_type_count` and `enum_type_count` count only top-level declarations in connect.proto,
  // not nested ones. These checks pin 46 messages and 2 enums, so adding or removing a top-level
  // type fails here.
  const auto* connect_file = ruvo::connect::DeviceInfo::descriptor()->file();
  EXPECT_EQ(connect_file->message_type_count(), 46);
  EXPECT_EQ(connect_file->enum_type_count(), 2);
}

}  // namespace service_connect_device_schema_test
