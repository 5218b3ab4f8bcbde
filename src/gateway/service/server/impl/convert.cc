/*
 * Turns a device's server request record into the ServerRequest message streamed to the
 * subscriber. The common fields are copied first. Then at most one sub-request is filled, chosen
 * by ReqType and only if the record holds that part. User IDs go through UserID and raw payloads
 * through AsBytes.
 */
#include "gateway/service/server/impl/convert.h"

#include <algorithm>
#include <span>
#include <string>

#include "util/conv/text.h"
#include "util/conv/utf8.h"

namespace gateway::service::server::impl {

namespace {

namespace data = proto::command::server::data;

// Trims the fixed field to a string and makes it valid UTF-8 so it can sit in a protobuf string
// field.
std::string UserID(std::span<const uint8_t> field) {
  return util::conv::ToValidUTF8(util::conv::TrimBufToString(field));
}

std::string AsBytes(const data::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

ruvo::server::ServerRequest ConvertToServerRequest(const data::KXServerRequest& req) {
  ruvo::server::ServerRequest out;
  out.set_reqtype(static_cast<ruvo::server::RequestType>(req.ReqType));
  out.set_deviceid(req.DeviceID);
  out.set_seqno(req.SeqNO);
  // A type whose part is missing, or any other type, leaves only reqType, deviceID and seqNO set.
  if (req.ReqType == data::RequestType::kVerify && req.VerifyReq) {
    auto* v = out.mutable_verifyreq();
    v->set_iscard(req.VerifyReq->IsCard);
    v->set_cardtype(static_cast<ruvo::card::Type>(req.VerifyReq->CardType));
    if (req.VerifyReq->IsCard) {
      v->set_carddata(AsBytes(req.VerifyReq->Data));
    } else {
      v->set_userid(UserID(req.VerifyReq->Data));
    }
  } else if (req.ReqType == data::RequestType::kIdentify && req.IdentifyReq) {
    auto* i = out.mutable_identifyreq();
    i->set_templateformat(static_cast<ruvo::finger::TemplateFormat>(req.IdentifyReq->TemplateFormat));
    i->set_templatedata(AsBytes(req.IdentifyReq->Data));
  } else if (req.ReqType == data::RequestType::kAPB && req.APBReq) {
    auto* a = out.mutable_globalapbreq();
    const std::span<const uint8_t> bytes = req.APBReq->Data;
    // With kAPBUserIDSize 32 and 64 bytes, bytes 0–31 give the first ID and 32–63 the second. With
    // 20 bytes, the first ID takes all 20 and a dual second ID comes from an empty span.
    const size_t first = std::min(bytes.size(), data::kAPBUserIDSize);
    a->add_userids(UserID(bytes.first(first)));
    if (req.APBReq->IsDual) {
      a->add_userids(UserID(bytes.subspan(first)));
    }
  } else if (req.ReqType == data::RequestType::kUserPhrase && req.UserPhraseReq) {
    out.mutable_userphrasereq()->set_userid(UserID(req.UserPhraseReq->UserID));
  }
  return out;
}

}  // namespace gateway::service::server::impl
