// The count of one owner's buffers: charges hand their bytes back as they
// go, split parts go their own way, the peak stays, the callback runs on
// every return, and a scope charges only on its own thread.

#include "util/mem/ledger.h"

#include <gtest/gtest.h>

#include <thread>

namespace util::mem {
namespace {

TEST(LedgerTest, ChargesCountUntilTheyGo) {
  std::shared_ptr<Ledger> ledger = Ledger::Make();
  int returns = 0;
  ledger->OnReturned([&] { ++returns; });
  Charge a = ledger->Take(100);
  {
    Charge b = ledger->Take(50);
    EXPECT_EQ(ledger->bytes(), 150u);
    Charge moved = std::move(b);
    EXPECT_EQ(b.bytes(), 0u);  // NOLINT(bugprone-use-after-move): a moved charge is empty
    EXPECT_EQ(ledger->bytes(), 150u);
  }
  EXPECT_EQ(ledger->bytes(), 100u);
  EXPECT_EQ(returns, 1);

  Charge part = a.Split(30);
  EXPECT_EQ(a.bytes(), 70u);
  EXPECT_EQ(part.bytes(), 30u);
  EXPECT_EQ(a.Split(500).bytes(), 70u);  // at most all of it, returned at once here
  EXPECT_EQ(ledger->bytes(), 30u);
  a = ledger->Take(5);
  part.Reset();
  part.Reset();
  EXPECT_EQ(ledger->bytes(), 5u);
  EXPECT_EQ(ledger->peak(), 150u);
  EXPECT_TRUE(Charge().Split(1).ledger() == nullptr);
  EXPECT_TRUE(ledger->Take(0).ledger() == nullptr);  // nothing to count
}

TEST(LedgerTest, AChargeOutlivesItsOwnersHandle) {
  Charge kept;
  {
    std::shared_ptr<Ledger> ledger = Ledger::Make();
    kept = ledger->Take(10);
  }
  EXPECT_EQ(kept.ledger()->bytes(), 10u);
  kept.Reset();
}

TEST(ChargeScopeTest, ChargesOnItsThreadOnlyAndNests) {
  std::shared_ptr<Ledger> outer = Ledger::Make();
  std::shared_ptr<Ledger> inner = Ledger::Make();
  EXPECT_EQ(ChargeScope::Take(10).bytes(), 0u);
  ChargeScope scope(outer);
  Charge a = ChargeScope::Take(10);
  {
    ChargeScope nested(inner);
    Charge b = ChargeScope::Take(20);
    EXPECT_EQ(inner->bytes(), 20u);
    std::thread([&] { EXPECT_EQ(ChargeScope::Take(40).bytes(), 0u); }).join();
  }
  Charge c = ChargeScope::Take(1);
  EXPECT_EQ(outer->bytes(), 11u);
  EXPECT_EQ(inner->bytes(), 0u);
}

}  // namespace
}  // namespace util::mem
