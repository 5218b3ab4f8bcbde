#pragma once

// The face record conversion: between the API's FaceData and the device's
// two face records, shared by the Face service, the User services and
// server matching.
//
// Bit 0x100 of FaceData.flag chooses the record: clear, the plain KXFace
// (30 slots of 3008 bytes, a 16384-byte image); set, the extended KXFaceEx
// (20 slots of 552 bytes for the visual templates and then the infrared
// ones, a 40960-byte image and a 30720-byte infrared image). The low 8 bits
// of flag travel in the record's Flag byte. Templates longer than their slot
// keep their leading bytes.
//
// A face beyond its record cannot be stored: CheckFaceData refuses it with
// status 3 before any device I/O, and ToKXFaceData runs the check on every
// face. A device record whose counts or lengths exceed its fields is read
// clamped to the record. Nothing here logs: faces are secrets.

#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "google/protobuf/repeated_ptr_field.h"
#include "orvelin/service/face/face.pb.h"
#include "proto/command/face/data/face.h"

namespace gateway::service::face::impl {

using proto::command::face::data::KXFace;
using proto::command::face::data::KXFaceEx;

inline constexpr uint32_t kFaceFlagEx = 0x100;

// The device records of a list of faces, each list in input order.
struct KXFaceData {
  std::vector<KXFace> faces;
  std::vector<KXFaceEx> faces_ex;
};

// Status 3 when `face` does not fit its record: "Too many face templates:
// <n> > <limit>", "Too large face image: <n> > <limit>" or "Too large
// infrared face image: <n> > <limit>" (counts and lengths only).
absl::Status CheckFaceData(const ruvo::face::FaceData& face);

// Appends the record of one face, unchecked: the caller has run
// CheckFaceData (beyond the limits the record keeps what fits).
void AppendKXFace(const ruvo::face::FaceData& face, KXFaceData& out);

// Every face checked, then converted; the first refusal fails the whole list.
absl::StatusOr<KXFaceData> ToKXFaceData(const google::protobuf::RepeatedPtrField<ruvo::face::FaceData>& faces);

// Records to FaceData: templates come back whole (3008 or 552 bytes, a
// shorter template with its zero tail), images cut to their lengths.
ruvo::face::FaceData FromKXFace(const KXFace& face);
ruvo::face::FaceData FromKXFaceEx(const KXFaceEx& face);

// All plain records first, then all extended ones, each in order.
std::vector<ruvo::face::FaceData> ToFaceData(const std::vector<KXFace>& faces,
                                             const std::vector<KXFaceEx>& faces_ex);

}  // namespace gateway::service::face::impl
