// Payloads of bytes a command sends as they are: copied from a request that
// is not lent, the request's own buffer when lent (taken once, the string
// left empty), gone with the last handle and its charge with it; payloads
// made inside a charge scope count until their last handle goes.

#include "proto/packet/lent_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/mem/ledger.h"

namespace proto::packet {
namespace packet_lent_bytes_test {

constexpr size_t kSize = 2u << 20;

TEST(LentBytesTest, NotLentIsCopied) {
  const std::string image(kSize, 'f');
  SharedBytes payload = PayloadOf(image);
  ASSERT_EQ(payload.size(), kSize);
  EXPECT_NE(reinterpret_cast<const char*>(payload.data()), image.data());
  EXPECT_EQ(payload[kSize - 1], 'f');
}

TEST(LentBytesTest, LentIsTakenOnceAndGoesWithItsLastHandle) {
  std::shared_ptr<util::mem::Ledger> ledger = util::mem::Ledger::Make();
  std::string image(kSize, 'f');
  const char* at = image.data();
  const std::string other(16, 'o');
  SharedBytes payload;
  {
    LentBytes lent(image, ledger->Take(kSize));
    EXPECT_FALSE(lent.taken());
    // Bytes elsewhere are copied, lent or not.
    EXPECT_NE(reinterpret_cast<const char*>(PayloadOf(other).data()), other.data());
    payload = PayloadOf(image);
    EXPECT_TRUE(lent.taken());
    EXPECT_EQ(reinterpret_cast<const char*>(payload.data()), at);
    EXPECT_TRUE(image.empty());
    // A later call by the bytes' first place shares the same buffer.
    SharedBytes again = PayloadOf(std::span(reinterpret_cast<const uint8_t*>(at), kSize));
    EXPECT_TRUE(again.SharesBufferWith(payload));
  }
  // The scope keeps nothing: the payload holds the bytes and their charge.
  EXPECT_EQ(ledger->bytes(), kSize);
  EXPECT_EQ(payload[0], 'f');
  SharedBytes window = payload.Slice(10, 10);
  payload = SharedBytes();
  EXPECT_EQ(ledger->bytes(), kSize);
  window = SharedBytes();
  EXPECT_EQ(ledger->bytes(), 0u);
}

TEST(LentBytesTest, UntakenBytesStayInTheirStringAndTheChargeGoesWithTheScope) {
  std::shared_ptr<util::mem::Ledger> ledger = util::mem::Ledger::Make();
  std::string image(kSize, 'f');
  {
    LentBytes lent(image, ledger->Take(kSize));
    EXPECT_EQ(ledger->bytes(), kSize);
  }
  EXPECT_EQ(ledger->bytes(), 0u);
  EXPECT_EQ(image.size(), kSize);
}

TEST(LentBytesTest, PayloadsMadeInAChargeScopeCountWhileTheyLive) {
  std::shared_ptr<util::mem::Ledger> ledger = util::mem::Ledger::Make();
  SharedBytes copy;
  SharedBytes built;
  SharedBytes small;
  {
    util::mem::ChargeScope scope(ledger);
    copy = SharedBytes::CopyOf(std::vector<uint8_t>(kSize, 1));
    built = SharedBytes(std::vector<uint8_t>(100, 2));
    small = SharedBytes::ForOverwrite(10);
  }
  SharedBytes outside = SharedBytes::ForOverwrite(kSize);
  EXPECT_GE(ledger->bytes(), kSize + 110);
  const size_t all = ledger->bytes();
  SharedBytes share = copy.Slice(0, 1);
  copy = SharedBytes();
  EXPECT_EQ(ledger->bytes(), all);
  share = SharedBytes();
  built = SharedBytes();
  small = SharedBytes();
  EXPECT_EQ(ledger->bytes(), 0u);
}

}  // namespace packet_lent_bytes_test
}  // namespace proto::packet
