#pragma once

// The Face and Finger services on the shared service graph, with a client
// stub for each (`stub` is the Face service's, for ServiceTest::Call), and
// the capability replies that tell devices with extended faces apart.

#include <memory>

#include "gateway/service/face/impl/face_impl.h"
#include "gateway/service/finger/impl/finger_impl.h"
#include "orvelin/service/face/face.grpc.pb.h"
#include "orvelin/service/finger/finger.grpc.pb.h"
#include "proto/command/face/face.h"
#include "proto/command/finger/finger.h"
#include "support/service/config_graph.h"
#include "support/simdev/sim_device.h"

namespace biometrictest {

class BiometricGraph : public servicetest::ConfigGraph {
 public:
  BiometricGraph();

  proto::command::face::DefaultFaceHandler face_handler{link.async};
  proto::command::finger::DefaultFingerHandler finger_handler{link.async};
  gateway::service::face::impl::DefaultFaceImpl face{manager, face_handler, config};
  gateway::service::finger::impl::DefaultFingerImpl finger{manager, finger_handler, config};
  std::unique_ptr<ruvo::face::Face::Stub> stub;
  std::unique_ptr<ruvo::finger::Finger::Stub> finger_stub;
};

// A capability record whose FeatureFlag has bit 6 (extended faces) set or
// clear. The gateway caches a device's record by ID for the life of its
// manager: give devices of different kinds different IDs.
simdev::Reply CapabilityReply(bool face_ex);
// Scripts `device` to answer the capability command with CapabilityReply.
void ScriptCapability(simdev::SimDevice& device, bool face_ex);

}  // namespace biometrictest
