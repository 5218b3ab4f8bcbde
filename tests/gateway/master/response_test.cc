// Unpacking a wrapped request and packing the answer to the master.

#include "gateway/master/response.h"

#include <gtest/gtest.h>

#include "orvelin/service/connect/connect.pb.h"
#include "orvelin/service/user/user.pb.h"
#include "support/master/fake_master.h"
#include "gateway/err/multi.h"

namespace gateway::master {
namespace master_response_test {

// Wraps a message the way the master sends it: request ID 77 and the given type URL prefix. The
// tests check that 77 is copied into the answer.
ruvo::master::CommandRequest Wrapped(const google::protobuf::Message& message, const std::string& prefix) {
  ruvo::master::CommandRequest request;
  request.set_requestid(77);
  *request.mutable_request() = mastertest::Pack(message, prefix);
  return request;
}

// Returns a placeholder when there is no error, so failure output stays readable.
std::string Msg(const ruvo::master::CommandResponse& response) {
  std::optional<ruvo::master::ErrorResponse> err = mastertest::ErrorOf(response);
  return err ? err->msg() : "<no error>";
}

// RequestKey keeps only the text after the last slash. A URL with no slash is returned whole, and
// a trailing slash gives an empty key. For example, "a/b/c/ruvo.door.UnlockRequest" gives
// "ruvo.door.UnlockRequest".
TEST(RequestKeyTest, TextAfterTheLastSlash) {
  struct Case {
    std::string url;
    std::string key;
  };
  const Case cases[] = {
      {"type.googleapis.com/ruvo.user.GetListRequest", "ruvo.user.GetListRequest"},
      {"orvelin.sdk/ruvo.user.GetListRequest", "ruvo.user.GetListRequest"},
      {"ruvo.user.GetListRequest", "ruvo.user.GetListRequest"},
      {"a/b/c/ruvo.door.UnlockRequest", "ruvo.door.UnlockRequest"},
      {"orvelin.sdk/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RequestKey(c.url), c.key) << c.url;
  }
}

// Success means the CommandResponse has no response set. Only the text after the last slash is
// matched, so all three prefixes unpack.
TEST(GetCommandResponseTest, AnyPrefixUnpacksIntoTheTarget) {
  ruvo::user::GetListRequest sent;
  sent.set_deviceid(1234);
  for (const std::string prefix : {"type.googleapis.com/", "orvelin.sdk/", ""}) {
    ruvo::user::GetListRequest target;
    ruvo::master::CommandResponse out = GetCommandResponse(Wrapped(sent, prefix), &target);
    EXPECT_FALSE(out.has_response()) << prefix << Msg(out);
    EXPECT_EQ(target.deviceid(), 1234u) << prefix;
    EXPECT_EQ(out.requestid(), 77u);
  }
}

// An empty value resets the target rather than merging into it: the preset deviceid 9 comes back
// as 0.
TEST(GetCommandResponseTest, EmptyValueLeavesDefaults) {
  ruvo::master::CommandRequest request;
  request.mutable_request()->set_type_url("orvelin.sdk/ruvo.user.GetListRequest");
  ruvo::user::GetListRequest target;
  target.set_deviceid(9);
  EXPECT_FALSE(GetCommandResponse(request, &target).has_response());
  EXPECT_EQ(target.deviceid(), 0u);
}

// Every refusal uses code 3 and the prefix "Cannot unmarshall request: ". The request ID is
// echoed, which is 0 for the requests built without Wrapped.
TEST(GetCommandResponseTest, RefusalsAreCodeThreeWithTheCause) {
  ruvo::master::CommandRequest absent;
  ruvo::master::CommandRequest wrong_type = Wrapped(ruvo::user::GetRequest(), "type.googleapis.com/");
  ruvo::master::CommandRequest bad_name;
  bad_name.mutable_request()->set_type_url("x/ruvo..GetListRequest");
  ruvo::master::CommandRequest bad_bytes;
  bad_bytes.mutable_request()->set_type_url("ruvo.user.GetListRequest");
  bad_bytes.mutable_request()->set_value("\xff\xff\xff");
  struct Case {
    const char* name;
    ruvo::master::CommandRequest request;
    std::string msg;
  };
  const Case cases[] = {
      {"absent", absent, "Cannot unmarshall request: the command carries no request"},
      {"wrong type", wrong_type,
       "Cannot unmarshall request: mismatched message type: got \"ruvo.user.GetRequest\", want "
       "\"ruvo.user.GetListRequest\""},
      {"invalid name", bad_name, "Cannot unmarshall request: invalid type URL \"x/ruvo..GetListRequest\""},
      {"undecodable", bad_bytes,
       "Cannot unmarshall request: cannot parse invalid wire-format data for ruvo.user.GetListRequest"},
  };
  for (const Case& c : cases) {
    ruvo::user::GetListRequest target;
    ruvo::master::CommandResponse out = GetCommandResponse(c.request, &target);
    std::optional<ruvo::master::ErrorResponse> err = mastertest::ErrorOf(out);
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(err->code(), 3) << c.name;
    EXPECT_EQ(err->msg(), c.msg) << c.name;
    EXPECT_EQ(out.requestid(), c.request.requestid()) << c.name;
  }
}

// An empty response still names its type with the orvelin.sdk/ prefix and carries zero value
// bytes.
TEST(GetResponseTest, EmptyMessageHasItsTypeAndNoBytes) {
  const ruvo::connect::DisconnectResponse empty;
  google::protobuf::Any any = GetResponse(&empty);
  EXPECT_EQ(any.type_url(), "orvelin.sdk/ruvo.connect.DisconnectResponse");
  EXPECT_TRUE(any.value().empty());
}

// A response that cannot be serialized becomes an ErrorResponse with code 3, with the cause
// appended to "Invalid Response: Cannot marshal the response: ".
TEST(GetResponseTest, UnencodableResponsesAreInvalid) {
  ruvo::user::GetListResponse bad_text;
  bad_text.add_hdrs()->set_id("ok\xc3");
  ruvo::master::CommandResponse out;
  *out.mutable_response() = GetResponse(&bad_text);
  std::optional<ruvo::master::ErrorResponse> err = mastertest::ErrorOf(out);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->code(), 3);
  EXPECT_EQ(err->msg(),
            "Invalid Response: Cannot marshal the response: string field ruvo.user.UserHdr.ID contains invalid UTF-8");

  *out.mutable_response() = GetResponse(nullptr);
  err = mastertest::ErrorOf(out);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->code(), 3);
  // rfind at position 0 is a starts-with check, because only the prefix of the null case's text is
  // fixed.
  EXPECT_EQ(err->msg().rfind("Invalid Response: Cannot marshal the response: ", 0), 0u) << err->msg();
}

// Context and message are joined with ": " even when the context is empty, so the text starts with
// the separator.
TEST(GetErrorResponseTest, SeparatorAlsoWithoutContext) {
  ruvo::master::CommandResponse out;
  *out.mutable_response() = GetErrorResponse(3, "", "Command is not supported: x");
  EXPECT_EQ(Msg(out), ": Command is not supported: x");
}

// The status becomes "rpc error: code = <canonical name> desc = <message>".
TEST(StatusTextTest, CanonicalNamesAndTheWholeMultiText) {
  EXPECT_EQ(StatusText(absl::NotFoundError("No device found")), "rpc error: code = NotFound desc = No device found");
  EXPECT_EQ(StatusText(absl::InvalidArgumentError("x")), "rpc error: code = InvalidArgument desc = x");
  EXPECT_EQ(StatusText(absl::InternalError("y")), "rpc error: code = Internal desc = y");
  // A failed Multi call whose client-visible detail was cut: the master gets
  // every entry, so its text does not say "first n listed".
  gateway::err::ErrorResponses entries = gateway::err::GetNotFoundErrors(std::vector<uint32_t>(3000, 7));
  // The global detail limit is saved and restored before any assertion, so a failure here cannot
  // leave the limit at 100 for later tests.
  const size_t bound = gateway::err::GetMaxErrorDetails();
  gateway::err::SetMaxErrorDetails(100);
  // With 3001 calls and 3000 entries, the cut message contains "listed". StatusText instead gives
  // the summary "1 successes, 3000 failures".
  absl::Status cut = gateway::err::MakeMultiError(3001, entries);
  gateway::err::SetMaxErrorDetails(bound);
  ASSERT_NE(cut.message().find("listed"), absl::string_view::npos);
  EXPECT_EQ(StatusText(cut), "rpc error: code = Internal desc = 1 successes, 3000 failures");
}

}  // namespace master_response_test
}  // namespace gateway::master
