#include "util/queue/keyed_serial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"

namespace util::queue {
namespace util_keyed_serial_test {

TEST(KeyedSerialTest, StepsOfOneKeyRunInOrderOneAtATime) {
  KeyedSerial<int> serial;
  std::vector<int> order;
  std::deque<KeyedSerial<int>::Finished> held;  // stable while one of them runs
  for (int i = 0; i < 3; ++i) {
    serial.Run(7, [&, i](KeyedSerial<int>::Finished finished) {
      order.push_back(i);
      held.push_back(std::move(finished));
    });
  }
  // Only the first has started; it waits for its (device) answer.
  ASSERT_EQ(order, std::vector<int>{0});
  held[0]();
  ASSERT_EQ(order, (std::vector<int>{0, 1}));
  held[1]();
  held[2]();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(serial.ActiveKeys(), 0u);
}

// A reply that ends a step after its owner has shut down the table finishes
// safely, and the step queued behind it never starts.
TEST(KeyedSerialTest, StepFinishingAfterTheTableIsGoneStartsNothing) {
  KeyedSerial<int>::Finished first;
  bool second_ran = false;
  {
    KeyedSerial<int> serial;
    serial.Run(3, [&](KeyedSerial<int>::Finished finished) { first = std::move(finished); });
    serial.Run(3, [&](KeyedSerial<int>::Finished) { second_ran = true; });
  }
  first();
  EXPECT_FALSE(second_ran);
}

TEST(KeyedSerialTest, OtherKeysDoNotWait) {
  KeyedSerial<int> serial;
  KeyedSerial<int>::Finished first;
  serial.Run(1, [&](KeyedSerial<int>::Finished finished) { first = std::move(finished); });
  bool other_ran = false;
  serial.Run(2, [&](KeyedSerial<int>::Finished finished) {
    other_ran = true;
    finished();
  });
  EXPECT_TRUE(other_ran);
  EXPECT_EQ(serial.ActiveKeys(), 1u);
  first();
  EXPECT_EQ(serial.ActiveKeys(), 0u);
}

TEST(KeyedSerialTest, StepsFinishingAtOnceDoNotNest) {
  KeyedSerial<int> serial;
  KeyedSerial<int>::Finished first;
  serial.Run(1, [&](KeyedSerial<int>::Finished finished) { first = std::move(finished); });
  int ran = 0;
  for (int i = 0; i < 200000; ++i) {
    serial.Run(1, [&](KeyedSerial<int>::Finished finished) {
      ++ran;
      finished();
    });
  }
  first();  // would overflow the stack if each step started the next inside it
  EXPECT_EQ(ran, 200000);
  EXPECT_EQ(serial.ActiveKeys(), 0u);
}

// Steps finished on other threads, queued from several threads: never two
// steps of a key at once, and every step runs.
TEST(KeyedSerialTest, FinishingOnOtherThreadsKeepsStepsApart) {
  KeyedSerial<int> serial;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  absl::Mutex mu;
  std::vector<std::thread> finishers;
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        serial.Run(3, [&](KeyedSerial<int>::Finished finished) {
          if (inside.fetch_add(1) != 0) {
            overlaps.fetch_add(1);
          }
          absl::MutexLock lock(&mu);
          finishers.emplace_back([&, finished = std::move(finished)] {
            inside.fetch_sub(1);
            finished();
          });
        });
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  // Each finisher starts the next step, which adds the next finisher.
  for (size_t i = 0;; ++i) {
    std::thread t;
    {
      absl::MutexLock lock(&mu);
      if (i == finishers.size()) {
        break;
      }
      t = std::move(finishers[i]);
    }
    t.join();
  }
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(serial.ActiveKeys(), 0u);
}

}  // namespace util_keyed_serial_test
}  // namespace util::queue
