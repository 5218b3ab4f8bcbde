// The resource uploads: one row per RPC pair (the single and the Multi
// request carry the same fields), one send for the single form and one for
// the Multi form.

#include <span>
#include <string>
#include <vector>

#include "gateway/service/common/device_call.h"
#include "gateway/service/display/impl/display_impl.h"
#include "proto/packet/lent_bytes.h"

namespace gateway::service::display::impl {
namespace {

using proto::command::device::DeviceHandler;
using proto::command::device::data::ResourceType;
using common::settings::ConnPtr;
using common::settings::ConnTable;

// What one upload sends: the resource type (the request's Code), the form
// (raw: the content alone; headed: a resource list), the index and count
// arguments and the contents, which point into the request.
struct Upload {
  ResourceType type;
  bool headed;
  int index;  // sent as its 32-bit pattern
  int count;
  std::vector<std::span<const uint8_t>> contents;
};

std::span<const uint8_t> BytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The rows. A notice is always one entry, an empty one included.
struct LanguagePack {
  template <typename Req>
  Upload operator()(const Req& r) const {
    return {ResourceType::kLanguagePack, false, 1, 1, {BytesOf(r.data())}};
  }
};
struct Notice {
  template <typename Req>
  Upload operator()(const Req& r) const {
    return {ResourceType::kNotice, true, 0, 1, {BytesOf(r.notice())}};
  }
};
struct BackgroundImage {
  template <typename Req>
  Upload operator()(const Req& r) const {
    return {ResourceType::kBackground, true, 0, 1, {BytesOf(r.pngimage())}};
  }
};
struct SlideImages {
  template <typename Req>
  Upload operator()(const Req& r) const {
    Upload u{ResourceType::kSlideImages, true, 0, r.pngimages_size(), {}};
    for (const std::string& image : r.pngimages()) {
      u.contents.push_back(BytesOf(image));
    }
    return u;
  }
};
struct Sound {
  template <typename Req>
  Upload operator()(const Req& r) const {
    return {ResourceType::kSound, true, static_cast<int>(r.index()), 1, {BytesOf(r.wavedata())}};
  }
};

absl::Status Send(DeviceHandler& handler, const ConnPtr& conn, uint32_t device_id, const Upload& u) {
  if (!u.headed) {
    return handler.UpgradeResource(conn, device_id, u.type, u.index, proto::packet::PayloadOf(u.contents.front()));
  }
  return handler.UpgradeMultipleResource(conn, device_id, u.type, u.index, u.count, u.contents);
}

// The content is copied once (raw; or taken as it is from a request lent by
// its owner, proto/packet/lent_bytes.h) or built once (headed) and shared
// read-only by every target's request.
std::vector<proto::err::DeviceError> SendMulti(DeviceHandler& handler, const ConnTable& conns, const Upload& u) {
  if (!u.headed) {
    return handler.UpgradeResourceMulti(conns, u.type, u.index, proto::packet::PayloadOf(u.contents.front()));
  }
  return handler.UpgradeMultipleResourceMulti(conns, u.type, u.index, u.count, u.contents);
}

template <typename Row, typename Resp, typename Req>
absl::StatusOr<Resp> UploadOne(common::settings::Deps& deps, DeviceHandler& handler, const Req& req) {
  const Upload u = Row()(req);
  return common::CallDevice(deps.dev_mgr, req.deviceid(),
                    [&](const ConnPtr& conn) { return common::Done<Resp>(Send(handler, conn, req.deviceid(), u)); });
}

template <typename Row, typename Resp, typename Req>
absl::StatusOr<Resp> UploadMulti(common::settings::Deps& deps, DeviceHandler& handler, const Req& req) {
  const Upload u = Row()(req);
  return common::CallMulti<Resp>(deps.dev_mgr, req.deviceids(),
                         [&](const ConnTable& conns) { return SendMulti(handler, conns, u); });
}

}  // namespace

#define GATEWAY_DISPLAY_UPLOAD(Rpc, Row)                                                                     \
  absl::StatusOr<api::Rpc##Response> DefaultDisplayImpl::Rpc(const api::Rpc##Request& req) {                \
    return UploadOne<Row, api::Rpc##Response>(deps_, device_cmd_handler_, req);                               \
  }                                                                                                          \
  absl::StatusOr<api::Rpc##MultiResponse> DefaultDisplayImpl::Rpc##Multi(const api::Rpc##MultiRequest& req) { \
    return UploadMulti<Row, api::Rpc##MultiResponse>(deps_, device_cmd_handler_, req);                        \
  }

GATEWAY_DISPLAY_UPLOAD(UpdateLanguagePack, LanguagePack)
GATEWAY_DISPLAY_UPLOAD(UpdateNotice, Notice)
GATEWAY_DISPLAY_UPLOAD(UpdateBackgroundImage, BackgroundImage)
GATEWAY_DISPLAY_UPLOAD(UpdateSlideImages, SlideImages)
GATEWAY_DISPLAY_UPLOAD(UpdateSound, Sound)

#undef GATEWAY_DISPLAY_UPLOAD

}  // namespace gateway::service::display::impl
