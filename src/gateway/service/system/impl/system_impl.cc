/*
 * Maps the device's system record to the API message and back, field by field. When reading, a
 * flag byte is true only when it is exactly 1, so 2 reads as false. When writing, Flag turns each
 * bool into 1 or 0. Numbers are copied, and CameraFrequency is cast between the enum and uint32
 * without a range check, so an unknown device value arrives as an unnamed enum number.
 */
#include "gateway/service/system/impl/system_impl.h"

namespace gateway::service::system::impl {

namespace {
uint8_t Flag(bool on) { return on ? 1 : 0; }
}  // namespace

api::SystemConfig ConvertToSystemConfig(const data::KXSystemConfig& r) {
  api::SystemConfig out;
  out.set_timezone(r.TimeZone);
  out.set_synctime(r.SyncTime == 1);
  out.set_islocked(r.DeviceLocked == 1);
  out.set_useinterphone(r.UseInterphone == 1);
  out.set_osdpkeyencrypted(r.KeyEncrypted == 1);
  out.set_usejobcode(r.UseJobCode == 1);
  out.set_usealphanumericid(r.UseAlphanumericID == 1);
  out.set_camerafrequency(static_cast<api::CameraFrequency>(r.CameraFrequency));
  out.set_usesecuretamper(r.SecureTamper == 1);
  // This is copied as it stands, without the `== 1` test used for the flags.
  out.set_usecardoperationmask(r.UseCardOperationMask);
  return out;
}

data::KXSystemConfig ConvertToKXSystemConfig(const api::SystemConfig& c) {
  // Record fields that this function does not set keep their default-constructed value.
  data::KXSystemConfig out;
  out.TimeZone = c.timezone();
  out.SyncTime = Flag(c.synctime());
  out.DeviceLocked = Flag(c.islocked());
  out.UseInterphone = Flag(c.useinterphone());
  out.KeyEncrypted = Flag(c.osdpkeyencrypted());
  out.UseJobCode = Flag(c.usejobcode());
  out.UseAlphanumericID = Flag(c.usealphanumericid());
  out.CameraFrequency = static_cast<uint32_t>(c.camerafrequency());
  out.SecureTamper = Flag(c.usesecuretamper());
  out.UseCardOperationMask = c.usecardoperationmask();
  return out;
}

}  // namespace gateway::service::system::impl
