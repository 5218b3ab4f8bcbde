// Pins the wire contract of the Access and Schedule schemas: the calls in
// declared order, deviceID(s) as field 1 of every request, lists as field 2
// of requests and 1 of responses, the aliased Enum and the oneof `ordinary`.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "orvelin/service/access/access.pb.h"
#include "orvelin/service/schedule/schedule.pb.h"

namespace service_access_schedule_schema_test {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::ServiceDescriptor;

// Calling `descriptor()` on one message from each generated file makes sure that file is linked in
// and built into the generated pool. Without it, the lookups by name below could miss the file.
const DescriptorPool& Pool() {
  ruvo::access::AccessGroup::descriptor();
  ruvo::schedule::ScheduleInfo::descriptor();
  return *DescriptorPool::generated_pool();
}

// The names of a space-separated list.
std::vector<std::string> Calls(const std::string& list) {
  // The list is split on single spaces. For "GetList Add", the first space is at 7, giving
  // "GetList" and start 8. No further space is found, so end becomes 11, giving "Add" and start
  // 12, which ends the loop. An empty list gives no names, and two spaces in a row would give an
  // empty name.
  std::vector<std::string> out;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(' ', start);
    end = end == std::string::npos ? list.size() : end;
    out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The method count is asserted before the loop, so `calls[i]` stays in range. `SCOPED_TRACE` adds
// the method's full name to every failure inside the loop. An ASSERT here leaves only this helper,
// not the calling test.
void ExpectService(const std::string& name, const std::vector<std::string>& calls) {
  const ServiceDescriptor* service = Pool().FindServiceByName(name);
  ASSERT_NE(service, nullptr) << name;
  ASSERT_EQ(service->method_count(), static_cast<int>(calls.size())) << name;
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* m = service->method(i);
    SCOPED_TRACE(m->full_name());
    EXPECT_EQ(m->name(), calls[i]);
    EXPECT_FALSE(m->client_streaming() || m->server_streaming());
    EXPECT_EQ(m->input_type()->name(), m->name() + "Request");
    EXPECT_EQ(m->output_type()->name(), m->name() + "Response");
    const Descriptor* req = m->input_type();
    // A name ending in "Multi", such as AddMulti, must have a repeated `deviceIDs` as field 1. Add
    // must have a single `deviceID` instead. Both must be uint32.
    const bool multi = m->name().ends_with("Multi");
    const FieldDescriptor* id = req->FindFieldByNumber(1);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->name(), multi ? "deviceIDs" : "deviceID");
    EXPECT_EQ(id->type(), FieldDescriptor::TYPE_UINT32);
    EXPECT_EQ(id->is_repeated(), multi);
    // Lists: field 2 of a request, 1 of a response.
    if (req->field_count() > 1) {
      // This applies only when the request has more than the ID. Such a request must have exactly
      // two fields, and field 2 must be repeated.
      EXPECT_EQ(req->field_count(), 2);
      EXPECT_TRUE(req->FindFieldByNumber(2) != nullptr && req->FindFieldByNumber(2)->is_repeated());
    }
    const Descriptor* resp = m->output_type();
    // A Multi response must hold only `deviceErrors` of `ruvo.err.ErrorResponse`. Any other
    // response is either empty or holds one repeated field numbered 1.
    if (multi) {
      ASSERT_EQ(resp->field_count(), 1);
      EXPECT_EQ(resp->field(0)->name(), "deviceErrors");
      EXPECT_EQ(resp->field(0)->message_type()->full_name(), "ruvo.err.ErrorResponse");
    } else if (resp->field_count() > 0) {
      EXPECT_EQ(resp->field_count(), 1);
      EXPECT_EQ(resp->field(0)->number(), 1);
      EXPECT_TRUE(resp->field(0)->is_repeated());
    }
  }
}

// The adjacent string literals join into one list, so each line must end with a space; otherwise
// two call names would merge into one. Names are compared by index, which pins both the set and
// the order: 21 calls for Access, 14 for Schedule.
TEST(AccessScheduleSchemaTest, ServicesInDeclaredOrder) {
  ExpectService("ruvo.access.Access",
                Calls("GetList Add AddMulti Delete DeleteMulti DeleteAll DeleteAllMulti GetLevelList AddLevel "
                      "AddLevelMulti DeleteLevel DeleteLevelMulti DeleteAllLevel DeleteAllLevelMulti "
                      "GetFloorLevelList AddFloorLevel AddFloorLevelMulti DeleteFloorLevel DeleteFloorLevelMulti "
                      "DeleteAllFloorLevel DeleteAllFloorLevelMulti"));
  ExpectService("ruvo.schedule.Schedule",
                Calls("GetList Add AddMulti Delete DeleteMulti DeleteAll DeleteAllMulti GetHolidayList AddHoliday "
                      "AddHolidayMulti DeleteHoliday DeleteHolidayMulti DeleteAllHoliday DeleteAllHolidayMulti"));
}

TEST(AccessScheduleSchemaTest, RecordsEnumsAndTheOneof) {
  const auto* e = Pool().FindEnumTypeByName("ruvo.access.Enum");
  ASSERT_NE(e, nullptr);
  // `allow_alias` must be set for an enum to give one number several names. Here only the option
  // and three constant values are pinned.
  EXPECT_TRUE(e->options().allow_alias());
  EXPECT_EQ(e->FindValueByName("MAX_SCHEDULES_IN_LEVEL")->number(), 128);
  EXPECT_EQ(e->FindValueByName("MAX_NAME_LENGTH")->number(), 144);
  const auto* s = Pool().FindEnumTypeByName("ruvo.schedule.Enum");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->FindValueByName("MAX_DAILY_SCHEDULES")->number(), 90);

  const Descriptor* info = Pool().FindMessageTypeByName("ruvo.schedule.ScheduleInfo");
  ASSERT_NE(info, nullptr);
  // The schedule record must have exactly one oneof, named `ordinary`. The daily, weekly and
  // holidays fields are pinned by number only, as 3, 4 and 5.
  ASSERT_EQ(info->oneof_decl_count(), 1);
  EXPECT_EQ(info->oneof_decl(0)->name(), "ordinary");
  EXPECT_EQ(info->FindFieldByName("daily")->number(), 3);
  EXPECT_EQ(info->FindFieldByName("weekly")->number(), 4);
  EXPECT_EQ(info->FindFieldByName("holidays")->number(), 5);
  const Descriptor* floor = Pool().FindMessageTypeByName("ruvo.access.FloorSchedule");
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->FindFieldByName("floorIndex")->number(), 2);
  EXPECT_EQ(floor->FindFieldByName("scheduleID")->number(), 3);
}

}  // namespace service_access_schedule_schema_test
