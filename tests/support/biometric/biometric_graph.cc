/*
 * Builds a service graph with the Face and Finger services and a client stub for each, and scripts
 * the capability reply of simulated devices.
 */
#include "support/biometric/biometric_graph.h"

#include "gateway/service/face/face.h"
#include "gateway/service/finger/finger.h"
#include "proto/command/device/data/capabilities.h"
#include "util/conv/record.h"

namespace biometrictest {

BiometricGraph::BiometricGraph() {
  AddService(gateway::service::face::NewFaceService(face));
  AddService(gateway::service::finger::NewFingerService(finger));
  Start();
  stub = ruvo::face::Face::NewStub(NewChannel());
  finger_stub = ruvo::finger::Finger::NewStub(NewChannel());
}

simdev::Reply CapabilityReply(bool face_ex) {
  proto::command::device::data::KXDeviceCapabilities caps;
  // 0x3F sets bits 0 to 5 and 0x41 sets bits 0 and 6, so bit 6 is set only in the extended reply.
  caps.FeatureFlag = face_ex ? 0x41 : 0x3F;  // the neighbouring bits set too
  simdev::Reply reply;
  reply.payload = util::conv::ToBytes(caps);
  return reply;
}

void ScriptCapability(simdev::SimDevice& device, bool face_ex) {
  device.Script(proto::packet::Command::KX_CMD_GET_DEVICE_CAPABILITY, CapabilityReply(face_ex));
}

}  // namespace biometrictest
