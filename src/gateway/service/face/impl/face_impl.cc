/*
 * Implements the Face service's device calls: scans, template extraction, image normalisation and
 * the face authentication groups. Each scan, extraction and normalisation runs inside
 * common::CallDevice, which supplies the device connection. The device's extended-face capability,
 * asked on each call, chooses between the extended and plain commands, or refuses with status 12.
 * The auth-group operations hand the handler's AuthGroups() and a per-record converter to the
 * shared record-list helpers, which do the device iteration and the Multi bookkeeping.
 */
#include "gateway/service/face/impl/face_impl.h"

#include <string>

#include "gateway/service/common/device_call.h"
#include "gateway/service/face/impl/convert.h"
#include "gateway/service/common/record_list_call.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"

namespace gateway::service::face::impl {
namespace {

using proto::device::Conn;

// Used when a device lacks extended faces; gives status 12 with the given text.
absl::Status Unsupported(const char* text) {
  return util::err::WithCode(util::err::Error(text), absl::StatusCode::kUnimplemented);
}

std::string ToString(const proto::command::face::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

absl::StatusOr<api::ScanResponse> DefaultFaceImpl::Scan(const api::ScanRequest& req) {
  const uint32_t id = req.deviceid();
  const auto threshold = static_cast<uint32_t>(req.enrollthreshold());
  return common::CallDevice(dev_mgr_, id, [&](const Conn& conn) -> absl::StatusOr<api::ScanResponse> {
    api::ScanResponse resp;
    // The capability is looked up per call, so a device that changes what it reports gets the
    // matching command on its next scan.
    if (dev_mgr_.IsFaceExSupported(id)) {
      auto face = cmd_handler_.ScanEx(conn, id, threshold);
      if (!face.ok()) {
        return face.status();
      }
      *resp.mutable_facedata() = FromKXFaceEx(**face);
    } else {
      auto face = cmd_handler_.Scan(conn, id, threshold);
      if (!face.ok()) {
        return face.status();
      }
      *resp.mutable_facedata() = FromKXFace(**face);
    }
    return resp;
  });
}

absl::StatusOr<api::ExtractResponse> DefaultFaceImpl::Extract(const api::ExtractRequest& req) {
  const uint32_t id = req.deviceid();
  return common::CallDevice(dev_mgr_, id, [&](const Conn& conn) -> absl::StatusOr<api::ExtractResponse> {
    // This check runs inside the lambda, after CallDevice has found a connection, so an
    // unconnected device reports status 5 rather than 12.
    if (!dev_mgr_.IsFaceExSupported(id)) {
      return Unsupported("Only Z4 support extraction");
    }
    const std::string& image = req.imagedata();
    // The image is passed as a byte view over the request's own string, with no copy; this works
    // because the request outlives the synchronous call.
    auto r = cmd_handler_.Extract(conn, id, {reinterpret_cast<const uint8_t*>(image.data()), image.size()},
                                 req.iswarped());
    if (!r.ok()) {
      return r.status();
    }
    api::ExtractResponse resp;
    // The device's byte result is copied into the response's bytes field.
    resp.set_templatedata(ToString(*r));
    return resp;
  });
}

absl::StatusOr<api::NormalizeResponse> DefaultFaceImpl::Normalize(const api::NormalizeRequest& req) {
  const uint32_t id = req.deviceid();
  return common::CallDevice(dev_mgr_, id, [&](const Conn& conn) -> absl::StatusOr<api::NormalizeResponse> {
    if (!dev_mgr_.IsFaceExSupported(id)) {
      return Unsupported("Only Z4 support normalization");
    }
    const std::string& image = req.unwrappedimagedata();
    // As with Extract, the unwrapped image is passed as a view over the request's string.
    auto r = cmd_handler_.Normalize(conn, id, {reinterpret_cast<const uint8_t*>(image.data()), image.size()});
    if (!r.ok()) {
      return r.status();
    }
    api::NormalizeResponse resp;
    resp.set_wrappedimagedata(ToString(*r));
    return resp;
  });
}

}  // namespace gateway::service::face::impl

namespace gateway::service::face::impl {
namespace {

using proto::command::face::data::KXAuthGroup;

api::AuthGroup ToAuthGroup(const KXAuthGroup& g) {
  api::AuthGroup out;
  out.set_id(g.ID);
  // Device names are raw bytes, and proto3 string fields must be valid UTF-8, so invalid sequences
  // are made valid before they go out.
  out.set_name(util::conv::ToValidUTF8(g.Name));
  return out;
}

// The record codec trims the name and cuts or pads it to its 144 bytes.
KXAuthGroup ToKXAuthGroup(const api::AuthGroup& g) { return KXAuthGroup{.ID = g.id(), .Name = g.name()}; }

}  // namespace

absl::StatusOr<api::GetAuthGroupResponse> DefaultFaceImpl::GetAuthGroup(const api::GetAuthGroupRequest& req) {
  // The helper reads the device's group list and calls the lambda once per record to append its
  // converted group.
  return common::ReadListCall<api::GetAuthGroupResponse>(
      dev_mgr_, cmd_handler_.AuthGroups(), req.deviceid(),
      [](api::GetAuthGroupResponse& resp, const KXAuthGroup& g) { *resp.add_authgroups() = ToAuthGroup(g); });
}

absl::StatusOr<api::AddAuthGroupResponse> DefaultFaceImpl::AddAuthGroup(const api::AddAuthGroupRequest& req) {
  // ToKXAuthGroup is the per-group converter the helper applies to each requested group.
  return common::AddCall<api::AddAuthGroupResponse>(dev_mgr_, cmd_handler_.AuthGroups(), req.deviceid(), req.authgroups(),
                                            ToKXAuthGroup);
}

absl::StatusOr<api::AddAuthGroupMultiResponse> DefaultFaceImpl::AddAuthGroupMulti(
    const api::AddAuthGroupMultiRequest& req) {
  return common::AddMultiCall<api::AddAuthGroupMultiResponse>(dev_mgr_, cmd_handler_.AuthGroups(), req.deviceids(),
                                                      req.authgroups(), ToKXAuthGroup);
}

absl::StatusOr<api::DeleteAuthGroupResponse> DefaultFaceImpl::DeleteAuthGroup(
    const api::DeleteAuthGroupRequest& req) {
  // The helper gets groupids exactly as given, so an empty list is passed on unchanged.
  return common::DeleteCall<api::DeleteAuthGroupResponse>(dev_mgr_, cmd_handler_.AuthGroups(), req.deviceid(),
                                                  req.groupids());
}

absl::StatusOr<api::DeleteAuthGroupMultiResponse> DefaultFaceImpl::DeleteAuthGroupMulti(
    const api::DeleteAuthGroupMultiRequest& req) {
  return common::DeleteMultiCall<api::DeleteAuthGroupMultiResponse>(dev_mgr_, cmd_handler_.AuthGroups(), req.deviceids(),
                                                            req.groupids());
}

absl::StatusOr<api::DeleteAllAuthGroupResponse> DefaultFaceImpl::DeleteAllAuthGroup(
    const api::DeleteAllAuthGroupRequest& req) {
  // Unlike DeleteAuthGroup, this takes no ids: it deletes every group on the device.
  return common::DeleteAllCall<api::DeleteAllAuthGroupResponse>(dev_mgr_, cmd_handler_.AuthGroups(), req.deviceid());
}

absl::StatusOr<api::DeleteAllAuthGroupMultiResponse> DefaultFaceImpl::DeleteAllAuthGroupMulti(
    const api::DeleteAllAuthGroupMultiRequest& req) {
  return common::DeleteAllMultiCall<api::DeleteAllAuthGroupMultiResponse>(dev_mgr_, cmd_handler_.AuthGroups(),
                                                                  req.deviceids());
}

}  // namespace gateway::service::face::impl
