// One call of each area through the master and through the gRPC API, to
// simulated devices over TCP and TLS: the same result both ways, and the same
// bytes at the devices.

#include <gtest/gtest.h>

#include "orvelin/service/apb_zone/apb_zone.pb.h"
#include "orvelin/service/card/card.pb.h"
#include "orvelin/service/display/display.pb.h"
#include "orvelin/service/door/door.pb.h"
#include "orvelin/service/schedule/schedule.pb.h"
#include "orvelin/service/time/time.pb.h"
#include "orvelin/service/user/user.pb.h"
#include "orvelin/service/wiegand/wiegand.pb.h"
#include "support/master/both_roads.h"
#include "support/master/master_fixture.h"

namespace mastertest {
namespace master_areas_test {

using proto::packet::Command;

// Each test runs once over TCP and once over TLS, as the parameter says. Each test starts with the
// gateway up and the master's command stream open.
class MasterAreasTest : public MasterFixture, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MasterFixture::SetUp();
    StartGateway();
    // An ASSERT in SetUp stops the test when the stream is not open within 10 s, before any device
    // is connected.
    ASSERT_TRUE(master_->WaitForCommandStream(10s));
  }

  bool tls() const { return GetParam(); }

  // Connects `n` simulated devices with consecutive IDs from `first`, over the link the parameter
  // picks. For example, Devices(21, 3) gives devices 21, 22 and 23.
  std::vector<simdev::SimDevice*> Devices(uint32_t first, uint32_t n) {
    std::vector<simdev::SimDevice*> out;
    for (uint32_t id = first; id < first + n; ++id) {
      out.push_back(&ConnectDevice(id, tls()));
    }
    return out;
  }

  static std::vector<uint32_t> IDs(const std::vector<simdev::SimDevice*>& devices) {
    std::vector<uint32_t> ids;
    for (const simdev::SimDevice* d : devices) {
      ids.push_back(d->id());
    }
    return ids;
  }

  // Both roads; every device got `command` once per road, the same bytes.
  grpc::Status Both(const google::protobuf::Message& request, const std::vector<simdev::SimDevice*>& devices,
                    Command command) {
    // Sends `request` once over the gRPC channel and once through the master, for the same device
    // IDs, and returns the gRPC road's status.
    grpc::Status api = ExpectSameThroughBoth(*channel(), *master_, request, IDs(devices));
    for (simdev::SimDevice* d : devices) {
      std::vector<simdev::Received> got = d->JoinedRequests(command);
      // One request per road, so each device must have exactly two. Only then are the two payloads
      // compared, which shows that both roads built the same bytes.
      EXPECT_EQ(got.size(), 2u) << "device " << d->id();
      if (got.size() == 2) {
        EXPECT_EQ(got[0].payload, got[1].payload) << "device " << d->id();
      }
    }
    return api;
  }
};

TEST_P(MasterAreasTest, UserEnrollMultiWithOneDeviceFailing) {
  std::vector<simdev::SimDevice*> devices = Devices(21, 3);
  // Only the third device, 23, is scripted to fail the user write. With 3 devices, the result
  // reads "2 successes, 1 failures".
  devices[2]->Script(Command::KX_CMD_SET_USER, {.code = 0x0300});
  ruvo::user::EnrollMultiRequest req;
  for (const char* id : {"u1", "u2"}) {
    ruvo::user::UserInfo* u = req.add_users();
    u->mutable_hdr()->set_id(id);
    u->set_pin("1234");
  }
  grpc::Status api = Both(req, devices, Command::KX_CMD_SET_USER);
  EXPECT_EQ(api.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(api.error_message(), "2 successes, 1 failures");
}

TEST_P(MasterAreasTest, DoorUnlock) {
  std::vector<simdev::SimDevice*> devices = Devices(31, 1);
  ruvo::door::UnlockRequest req;
  req.set_deviceid(31);
  req.add_doorids(3);
  req.set_doorflag(1);
  EXPECT_TRUE(Both(req, devices, Command::KX_CMD_UNLOCK_DOOR).ok());
}

TEST_P(MasterAreasTest, ScheduleAddMulti) {
  std::vector<simdev::SimDevice*> devices = Devices(41, 2);
  ruvo::schedule::AddMultiRequest req;
  ruvo::schedule::ScheduleInfo* s = req.add_schedules();
  s->set_id(2);
  s->set_name("office");
  ruvo::schedule::TimePeriod* p = s->mutable_weekly()->add_dayschedules()->add_periods();
  p->set_starttime(540);
  p->set_endtime(1080);
  EXPECT_TRUE(Both(req, devices, Command::KX_CMD_SET_SCHEDULE).ok());
}

TEST_P(MasterAreasTest, APBZoneAddAndGetStatus) {
  std::vector<simdev::SimDevice*> devices = Devices(51, 1);
  ruvo::apb_zone::AddRequest add;
  add.set_deviceid(51);
  ruvo::apb_zone::ZoneInfo* z = add.add_zones();
  z->set_zoneid(9);
  z->set_name("lobby");
  z->add_members()->set_deviceid(51);
  EXPECT_TRUE(Both(add, devices, Command::KX_CMD_SET_APB_ZONE).ok());

  // The scripted status reply for the zone query. Both roads get the same reply from the device,
  // and the test checks that both roads give the same result from it.
  simdev::Bytes status(12, 0);
  status[0] = 9;
  status[4] = 4;
  devices[0]->Script(Command::KX_CMD_GET_ZONE_STATUS, {.param1 = 1, .payload = status});
  ruvo::apb_zone::GetStatusRequest get;
  get.set_deviceid(51);
  get.add_zoneids(9);
  EXPECT_TRUE(Both(get, devices, Command::KX_CMD_GET_ZONE_STATUS).ok());
}

TEST_P(MasterAreasTest, CardAddBlacklistMulti) {
  std::vector<simdev::SimDevice*> devices = Devices(61, 3);
  ruvo::card::AddBlacklistMultiRequest req;
  // Twenty items, each with its own card ID and issue count, so a lost or reordered item would
  // change the bytes the devices get.
  for (int i = 0; i < 20; ++i) {
    ruvo::card::BlacklistItem* item = req.add_cardinfos();
    item->set_cardid(std::string(8, static_cast<char>('a' + i)));
    item->set_issuecount(static_cast<uint32_t>(i));
  }
  EXPECT_TRUE(Both(req, devices, Command::KX_CMD_SET_BLACK_LIST).ok());
}

TEST_P(MasterAreasTest, DisplayUpdateLanguagePackMultiOfEightMiB) {
  std::vector<simdev::SimDevice*> devices = Devices(71, 10);
  ruvo::display::UpdateLanguagePackMultiRequest req;
  // 8 << 20 bytes, filled with a repeating pattern rather than zeros, go to 10 devices. The byte
  // comparison then covers a large upload whose content varies.
  std::string pack(8 << 20, '\0');
  for (size_t i = 0; i < pack.size(); ++i) {
    pack[i] = static_cast<char>(i * 31 + 7);
  }
  req.set_data(std::move(pack));
  EXPECT_TRUE(Both(req, devices, Command::KX_CMD_UPDATE_RESOURCE).ok());
}

TEST_P(MasterAreasTest, WiegandSetConfigMulti) {
  std::vector<simdev::SimDevice*> devices = Devices(81, 2);
  ruvo::wiegand::SetConfigMultiRequest req;
  ruvo::wiegand::WiegandFormat* f = req.mutable_config()->add_formats();
  f->set_length(26);
  f->add_idfields(std::string(26, '\1'));
  EXPECT_TRUE(Both(req, devices, Command::KX_CMD_SET_CONFIG).ok());
}

TEST_P(MasterAreasTest, TimeSetMulti) {
  std::vector<simdev::SimDevice*> devices = Devices(91, 2);
  ruvo::time::SetMultiRequest req;
  req.set_gmttime(1767225600);
  EXPECT_TRUE(Both(req, devices, Command::KX_CMD_SET_TIME).ok());
}

// The bool parameter names each instance: TLS for true, TCP for false.
INSTANTIATE_TEST_SUITE_P(Links, MasterAreasTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; });

}  // namespace master_areas_test
}  // namespace mastertest
