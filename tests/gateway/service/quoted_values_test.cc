// Every status text that quotes a value from a client: the value reads as it
// is when ordinary and is cut (256 bytes and "…") when long, however long.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gateway/service/card/impl/convert.h"
#include "gateway/service/finger/impl/finger_impl.h"
#include "gateway/service/network/impl/ip_config.h"
#include "gateway/service/user/impl/convert.h"
#include "gateway/service/user/impl/credential.h"
#include "proto/device/types.h"
#include "proto/socket/udp/udp.h"
#include "util/cert/issue.h"
#include "util/conv/utf8.h"
#include "util/fmt/value.h"

namespace gateway::service {
namespace service_quoted_values_test {

// "[49 50]": how a bytes value is quoted, whole.
std::string Decimal(const std::string& bytes) {
  // Each byte is written as its unsigned decimal value, separated by spaces and enclosed in
  // brackets; for example, "12" holds bytes 49 and 50 and becomes "[49 50]".
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The cast to unsigned char makes a byte of 0x80 or more print as 128 to 255 rather than as a
    // negative number.
    out += (i > 0 ? " " : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

// message() returns a view into the status, so it is copied into an owned string before the status
// goes out of scope.
std::string Text(const absl::Status& s) { return std::string(s.message()); }

// Each case is one place where a client value is quoted. make builds the whole status text for a
// value, quote gives that value's uncut quoted form, and wrap places a quoted form inside the text
// expected at the start of the message.
struct Case {
  std::string name;
  std::string ordinary;                                // a value of everyday size
  std::function<std::string(const std::string&)> make;  // the text made for a value
  std::function<std::string(const std::string&)> quote;  // how the text shows a value, uncut
  std::function<std::string(const std::string&)> wrap;   // the text around a quoted value
};

// This quote is used where a value appears in the text exactly as it is.
std::string Same(const std::string& v) { return v; }

std::vector<Case> Cases() {
  return {
      {"BlacklistCardID", "12",
       [](const std::string& v) {
         google::protobuf::RepeatedPtrField<ruvo::card::BlacklistItem> items;
         // The same 31 '0' bytes are added here and in the quote below, so the ID is long enough
         // to produce the too-long text and both sides quote identical bytes.
         items.Add()->set_cardid(v + std::string(31, '0'));
         return Text(card::impl::CheckBlacklistItems(items));
       },
       [](const std::string& v) { return Decimal(v + std::string(31, '0')); },
       [](const std::string& q) { return "Too long card ID for " + q + ": "; }},
      {"SmartCardID", "12",
       [](const std::string& v) {
         ruvo::card::WriteRequest req;
         // Only the card ID is set, which is why the expected text ends with the unset header
         // shown as <nil>.
         req.mutable_smartcarddata()->set_cardid(v);
         return Text(card::impl::CheckSmartCardData(req));
       },
       Decimal, [](const std::string& q) { return "Header and ID should not be null for " + q + ": <nil>"; }},
      {"FingerTemplates", "\x01\x02\x03",
       [](const std::string& v) {
         ruvo::finger::FingerData finger;
         // A finger is given a single template where two are expected, and the list of templates
         // is quoted as a list of byte lists, which is why the quote adds a second pair of
         // brackets.
         finger.add_templates(v);
         return Text(finger::impl::CheckFingerprint(finger));
       },
       [](const std::string& v) { return "[" + Decimal(v) + "]"; },
       [](const std::string& q) { return "There should be 2 templates per finger: " + q; }},
      {"UserID", "user-7",
       [](const std::string& v) {
         ruvo::user::UserInfo u;
         u.mutable_hdr()->set_id(v);
         // Nine cards against a limit of eight, so the ID appears in the too-many-cards text ("9 >
         // 8").
         u.mutable_hdr()->set_numofcard(9);
         for (int i = 0; i < 9; ++i) {
           u.add_cards();
         }
         return Text(user::impl::ValidateUser(u));
       },
       Same, [](const std::string& q) { return "Too many cards " + q + ": 9 > 8"; }},
      {"CredentialUserID", "user-7",
       [](const std::string& v) {
         user::impl::List<ruvo::user::UserCard> list;
         ruvo::user::UserCard* e = list.Add();
         e->set_userid(v);
         for (int i = 0; i < 9; ++i) {
           e->add_cards();
         }
         return Text(user::impl::ValidateCards(list));
       },
       Same, [](const std::string& q) { return "Too many cards for " + q + ": 9 > 8"; }},
      {"IPAddress", "10.0.0.300",
       [](const std::string& v) {
         ruvo::network::IPConfig c;
         c.set_ipaddr(v);
         return Text(network::impl::CheckIPConfig(c));
       },
       Same, [](const std::string& q) { return "Invalid IP address: " + q; }},
      {"ServerAddress", "server.example",
       [](const std::string& v) {
         ruvo::network::IPConfig c;
         // DHCP and device-to-server mode leave the server address as the field that fails,
         // matching the "Invalid server address" text.
         c.set_usedhcp(true);
         c.set_connectionmode(ruvo::connect::DEVICE_TO_SERVER);
         c.set_serveraddr(v);
         return Text(network::impl::CheckIPConfig(c));
       },
       Same, [](const std::string& q) { return "Invalid server address: " + q; }},
      {"ESSID", std::string(33, 'w'),
       [](const std::string& v) {
         ruvo::network::WLANConfig c;
         c.set_essid(v);
         return Text(network::impl::CheckWLANConfig(c));
       },
       Same,
       [](const std::string& q) { return "SSID is too long " + q + ": "; }},
      {"UDPAddress", "bad host!",
       [](const std::string& v) { return Text(proto::socket::udp::ResolveUDPAddress(v, 51210).status()); },
       Same, [](const std::string& q) { return "lookup " + q + ": invalid host name"; }},
      {"CertificateAddress", "10.0.0",
       [](const std::string& v) {
         // The value goes in the IP address list; "10.0.0" is not a full IPv4 address.
         return Text(util::cert::CreateServerCertificate({}, {}, {v}, 1, nullptr, nullptr).status());
       },
       Same,
       [](const std::string& q) {
         return "Cannot create server certificate: invalid IP address \"" + q + "\"";
       }},
      {"CertificateDNSName", "h\xC3\xA9te",
       [](const std::string& v) {
         // The value goes in the DNS name list; bytes C3 A9 are outside ASCII and so cannot be
         // encoded as an IA5String.
         return Text(util::cert::CreateServerCertificate({}, {v}, {}, 1, nullptr, nullptr).status());
       },
       Same,  // escaped where ASCII needs it: nothing here
       [](const std::string& q) {
         return "Cannot create server certificate: \"" + q + "\" cannot be encoded as an IA5String";
       }},
      {"ReconnectionEntry", "10.0.0.1",
       [](const std::string& v) { return util::fmt::V(proto::device::AsyncConnectInfo{7, v, 51211, false}); },
       Same, [](const std::string& q) { return "{7 " + q + " 51211 false}"; }},
  };
}

TEST(QuotedValuesTest, OrdinaryValuesReadWholeAndLongOnesCut) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Some texts end with the value's length, which the wrapper leaves out.
    auto starts = [](const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; };
    const std::string ordinary = c.make(c.ordinary);
    // The ordinary quoted form must fit within the cap; otherwise it would be cut as well and the
    // first check would compare the wrong text.
    ASSERT_LE(c.quote(c.ordinary).size(), util::conv::kMaxQuotedBytes);
    EXPECT_TRUE(starts(ordinary, c.wrap(c.quote(c.ordinary)))) << ordinary;

    // 1 << 20 adds 1,048,576 '7' bytes, far beyond the cap for every case.
    const std::string long_value = c.ordinary + std::string(1 << 20, '7');
    const std::string cut = util::conv::CutForText(c.quote(long_value));
    // This checks that CutForText really shortened the quoted long value, so the next check tests
    // cutting and not a copy of the whole value.
    ASSERT_NE(cut, c.quote(long_value));
    const std::string text = c.make(long_value);
    EXPECT_TRUE(starts(text, c.wrap(cut))) << text.substr(0, 600);
    // The bound is the wrapper text with an empty value, plus the cap, plus 32 bytes of slack for
    // a trailing length and the cut marker, whatever the value's length.
    EXPECT_LT(text.size(), c.wrap("").size() + util::conv::kMaxQuotedBytes + 32) << text.substr(0, 600);
  }
}

}  // namespace service_quoted_values_test
}  // namespace gateway::service
