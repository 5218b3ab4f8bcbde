/*
 * Runs Scan, GetImage and Verify by passing a lambda to common::CallDevice, which resolves the
 * device id and gives the lambda its connection. Each lambda makes one handler call and builds the
 * response from it. Verify checks the finger first, so a refused finger never reaches the device
 * lookup. The error from that check may list template bytes, while its log line gives only counts
 * and lengths.
 */
#include "gateway/service/finger/impl/finger_impl.h"

#include <algorithm>
#include <string>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gateway/service/common/device_call.h"
#include "util/conv/quote.h"
#include "util/err/error.h"
#include "util/image/bmp.h"
#include "util/log/log.h"

namespace gateway::service::finger::impl {
namespace {

namespace data = proto::command::finger::data;
using proto::device::Conn;

absl::Status Invalid(std::string text) {
  return util::err::WithCode(util::err::Error(text), absl::StatusCode::kInvalidArgument);
}

// [[1 2 3] [4 5]]: every template as the decimal values of its bytes, cut
// as a quoted value is.
std::string FormatTemplates(const api::FingerData& finger) {
  // Both loops stop once the text is full, so a long list costs no more work than the cut allows.
  // Example: templates {0x01, 0xff} and {} give [[1 255] []].
  util::conv::QuotedText out;
  out.Append("[");
  for (int i = 0; i < finger.templates_size() && !out.full(); ++i) {
    const std::string& t = finger.templates(i);
    out.Append(i > 0 ? " [" : "[");
    for (size_t k = 0; k < t.size() && !out.full(); ++k) {
      if (k > 0) {
        out.Append(" ");
      }
      out.AppendByte(static_cast<unsigned char>(t[k]));
    }
    out.Append("]");
  }
  out.Append("]");
  return out.Take();
}

// The template count and lengths: what a log line may say of a finger
// (the lengths cut as a quoted value is).
std::string DescribeTemplates(const api::FingerData& finger) {
  util::conv::QuotedText lengths;
  // Lengths only, space-separated: templates of 384 and 10 bytes give "2 templates of [384 10]
  // bytes".
  for (int i = 0; i < finger.templates_size() && !lengths.full(); ++i) {
    lengths.Append(absl::StrCat(i > 0 ? " " : "", finger.templates(i).size()));
  }
  return absl::StrCat(finger.templates_size(), " templates of [", lengths.Take(), "] bytes");
}

absl::Status CheckTemplates(const api::FingerData& finger) {
  // The count is checked first, so a finger with three templates reports the count even if one of
  // them is also too large.
  if (finger.templates_size() != static_cast<int>(data::kTemplatesPerFinger)) {
    return Invalid(absl::StrCat("There should be 2 templates per finger: ", FormatTemplates(finger)));
  }
  for (const std::string& t : finger.templates()) {
    // A template may be shorter than kFingerTemplateSize, or empty, but not longer.
    if (t.size() > data::kFingerTemplateSize) {
      return Invalid(absl::StrCat("Too large template: ", t.size(), " > ", data::kFingerTemplateSize));
    }
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status CheckFingerprint(const api::FingerData& finger) {
  absl::Status s = CheckTemplates(finger);
  if (!s.ok()) {
    util::log::ErrorLogger.Printf("Invalid fingerprint: %s", DescribeTemplates(finger));
  }
  return s;
}

data::KXFingerprint ToKXFingerprint(const api::FingerData& finger) {
  data::KXFingerprint r;
  r.Index = static_cast<uint8_t>(finger.index());
  r.Flag = static_cast<uint8_t>(finger.flag());
  // Both bounds keep the copy inside r.Data even for a finger that skipped CheckFingerprint: extra
  // templates and bytes past kFingerTemplateSize are dropped.
  for (size_t i = 0; i < data::kTemplatesPerFinger && i < static_cast<size_t>(finger.templates_size()); ++i) {
    const std::string& t = finger.templates(static_cast<int>(i));
    std::copy_n(t.begin(), std::min(t.size(), data::kFingerTemplateSize), r.Data[i].begin());
  }
  return r;
}

absl::StatusOr<api::ScanResponse> DefaultFingerImpl::Scan(const api::ScanRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) -> absl::StatusOr<api::ScanResponse> {
    // The request's template format is passed to the handler as its plain number.
    auto r = cmd_handler_.Scan(conn, req.deviceid(), req.qualitythreshold(), static_cast<uint32_t>(req.templateformat()));
    if (!r.ok()) {
      return r.status();
    }
    api::ScanResponse resp;
    resp.set_templatedata(std::string(r->template_data.begin(), r->template_data.end()));
    resp.set_qualityscore(r->quality);
    return resp;
  });
}

absl::StatusOr<api::GetImageResponse> DefaultFingerImpl::GetImage(const api::GetImageRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) -> absl::StatusOr<api::GetImageResponse> {
    auto image = cmd_handler_.GetImage(conn, req.deviceid());
    if (!image.ok()) {
      return image.status();
    }
    // A failing encode becomes an error with the "Invalid BMP image" prefix, even though the
    // device exchange itself succeeded.
    auto bmp = util::image::EncodeGrayBMP(image->width, image->height, image->pixels);
    if (!bmp.ok()) {
      return util::err::Wrap(bmp.status(), "Invalid BMP image");
    }
    api::GetImageResponse resp;
    resp.set_bmpimage(std::string(bmp->begin(), bmp->end()));
    return resp;
  });
}

absl::StatusOr<api::VerifyResponse> DefaultFingerImpl::Verify(const api::VerifyRequest& req) {
  if (absl::Status s = CheckFingerprint(req.fingerdata()); !s.ok()) {
    return s;
  }
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) {
    return common::Done<api::VerifyResponse>(cmd_handler_.Verify(conn, req.deviceid(), ToKXFingerprint(req.fingerdata())));
  });
}

}  // namespace gateway::service::finger::impl
