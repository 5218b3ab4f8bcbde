/*
 * Tests a bounded queue whose capacity 0 means items pass only to a waiting receiver, and the Fifo
 * list it is built on. The queue tests cover try, blocking, timed and callback sends and receives,
 * closing, cancelling and many producers; the Fifo tests cover order and giving back a burst's
 * room.
 */
#include "util/queue/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/wait/wait_for.h"

namespace util::queue {
namespace util_queue_test {

using namespace std::chrono_literals;

TEST(QueueTest, HandOverNeedsAWaitingReceiver) {
  Queue<int> q(0);
  EXPECT_FALSE(q.TrySend(1));  // nobody waits
  // std::launch::async forces a separate thread, so the blocking Receive does not run lazily at
  // get().
  auto got = std::async(std::launch::async, [&] { return q.Receive(); });
  // Succeeds once the receiver is parked inside the queue.
  ASSERT_TRUE(test_support::WaitFor([&] { return q.TrySend(2); }));
  EXPECT_EQ(got.get(), 2);
  EXPECT_EQ(q.Size(), 0u);
}

// With room for two, the third send is refused until a receive frees a place, and items come out
// as 1, 2, 3.
TEST(QueueTest, BufferedQueueKeepsOrderAndRefusesWhenFull) {
  Queue<int> q(2);
  EXPECT_TRUE(q.TrySend(1));
  EXPECT_TRUE(q.TrySend(2));
  EXPECT_FALSE(q.TrySend(3));
  EXPECT_EQ(q.TryReceive(), 1);
  EXPECT_TRUE(q.TrySend(3));
  EXPECT_EQ(q.TryReceive(), 2);
  EXPECT_EQ(q.TryReceive(), 3);
  EXPECT_EQ(q.TryReceive(), std::nullopt);
}

TEST(QueueTest, CloseWakesBlockedSenderAndReceiver) {
  Queue<int> q(0);
  auto sender = std::async(std::launch::async, [&] { return q.Send(7); });
  Queue<int> q2(0);
  auto receiver = std::async(std::launch::async, [&] { return q2.Receive(); });
  // Whether the threads block before or after Close, the expected results are the same; the sleep
  // only makes the blocked case likely.
  std::this_thread::sleep_for(5ms);
  q.Close();
  q2.Close();
  EXPECT_FALSE(sender.get());
  EXPECT_EQ(receiver.get(), std::nullopt);
  EXPECT_FALSE(q.TrySend(1));
  q.Close();  // idempotent
}

TEST(QueueTest, ClosedQueueStillYieldsBufferedItems) {
  Queue<int> q(3);
  q.TrySend(1);
  q.TrySend(2);
  q.Close();
  EXPECT_EQ(q.Receive(), 1);
  // ReceiveFor returns a status and a value; buffered items drain before kClosed is reported.
  EXPECT_EQ(q.ReceiveFor(1ms).second, 2);
  EXPECT_EQ(q.ReceiveFor(1ms).first, RecvStatus::kClosed);
}

TEST(QueueTest, ReceiveForTimesOutAndLeavesNoReceiverBehind) {
  Queue<int> q(0);
  EXPECT_EQ(q.ReceiveFor(5ms).first, RecvStatus::kTimeout);
  // On capacity 0, a receiver that timed out must not still count as waiting, or TrySend would
  // hand 1 to nobody.
  EXPECT_FALSE(q.TrySend(1));  // the timed-out receiver is gone
}

TEST(QueueTest, AsyncSendCompletesWhenTakenOrFailsOnClose) {
  Queue<int> q(0);
  std::optional<bool> first, second;
  // With no receiver the item parks with its callback, which runs with true only when TryReceive
  // takes it.
  q.AsyncSend(1, [&](bool ok) { first = ok; });
  EXPECT_FALSE(first.has_value());
  EXPECT_EQ(q.TryReceive(), 1);
  EXPECT_EQ(first, true);

  q.AsyncSend(2, [&](bool ok) { second = ok; });
  // Close fails a parked sender with false; a send after Close fails at once.
  q.Close();
  EXPECT_EQ(second, false);
  std::optional<bool> third;
  q.AsyncSend(3, [&](bool ok) { third = ok; });
  EXPECT_EQ(third, false);
}

TEST(QueueTest, ParkedSenderMovesIntoFreedBufferInOrder) {
  Queue<int> q(1);
  q.TrySend(1);
  bool parked_done = false;
  // The single place is full, so 2 parks; taking 1 moves 2 into the freed place and completes its
  // callback.
  q.AsyncSend(2, [&](bool ok) { parked_done = ok; });
  EXPECT_FALSE(parked_done);
  EXPECT_EQ(q.TryReceive(), 1);
  EXPECT_TRUE(parked_done);
  EXPECT_EQ(q.TryReceive(), 2);
}

TEST(QueueTest, AsyncReceiveCanBeCancelledBeforeDelivery) {
  Queue<int> q(0);
  int calls = 0;
  // A non-zero token names the parked receiver; once cancelled, TrySend finds no receiver and
  // Close never calls it.
  auto token = q.AsyncReceive([&](std::optional<int>) { ++calls; });
  ASSERT_NE(token, 0u);
  EXPECT_TRUE(q.CancelReceive(token));
  EXPECT_FALSE(q.TrySend(5));
  q.Close();
  EXPECT_EQ(calls, 0);

  Queue<int> q2(0);
  std::optional<int> got;
  token = q2.AsyncReceive([&](std::optional<int> v) { got = v; });
  // Delivery runs the callback inside TrySend, so cancelling afterwards finds nothing and returns
  // false.
  EXPECT_TRUE(q2.TrySend(9));
  EXPECT_EQ(got, 9);
  EXPECT_FALSE(q2.CancelReceive(token));
}

TEST(QueueTest, ManyProducersOneConsumerLoseNothing) {
  Queue<int> q(0);
  constexpr int kPerThread = 2000;
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        q.Send(1);
      }
    });
  }
  int sum = 0;
  for (int i = 0; i < 4 * kPerThread; ++i) {
    // Every item is 1, so the sum equals the count of items received, 8000, if none is lost.
    sum += *q.Receive();
  }
  for (auto& t : producers) {
    t.join();
  }
  EXPECT_EQ(sum, 4 * kPerThread);
}

}  // namespace util_queue_test
}  // namespace util::queue

namespace util::queue {
namespace util_queue_test {

// Order survives the dropping of taken items; a moved-from list is empty.
TEST(FifoTest, KeepsOrderAcrossCompactionAndMoves) {
  Fifo<int> f;
  int next_in = 0;
  int next_out = 0;
  // Each round pushes three and pops two, so the list grows by one per round while taken items are
  // dropped from its front.
  for (int round = 0; round < 200; ++round) {
    for (int k = 0; k < 3; ++k) {
      f.push_back(next_in++);
    }
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(f.front(), next_out++);
      f.pop_front();
    }
    ASSERT_EQ(f.size(), static_cast<size_t>(next_in - next_out));
  }
  Fifo<int> moved = std::move(f);
  EXPECT_TRUE(f.empty());
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(*moved.begin(), next_out);
  EXPECT_EQ(moved.size(), static_cast<size_t>(next_in - next_out));
  // remove drops by value, so after popping next_out the front is next_out + 2.
  moved.remove(next_out + 1);
  moved.pop_front();
  EXPECT_EQ(moved.front(), next_out + 2);
}

// A burst's room goes once the list has emptied; a small list keeps its room
// for the next items.
TEST(FifoTest, GivesTheRoomOfABurstBackOnceEmpty) {
  constexpr size_t kBurst = 100000;
  Fifo<int64_t> f;
  for (size_t i = 0; i < kBurst; ++i) {
    f.push_back(static_cast<int64_t>(i));
  }
  for (size_t i = 0; i + 1 < kBurst; ++i) {
    f.pop_front();
  }
  // With one item still waiting, at least half the burst's room is kept.
  EXPECT_GE(f.capacity() * sizeof(int64_t), kBurst / 2 * sizeof(int64_t)) << "room kept while items wait";
  f.pop_front();
  EXPECT_TRUE(f.empty());
  // Popping the last item shrinks the room to no more than kKeepBytes.
  EXPECT_LE(f.capacity() * sizeof(int64_t), Fifo<int64_t>::kKeepBytes);

  for (int i = 0; i < 100; ++i) {
    f.push_back(i);
  }
  const size_t small = f.capacity();
  while (!f.empty()) {
    f.pop_front();
  }
  EXPECT_EQ(f.capacity(), small);
}

}  // namespace util_queue_test
}  // namespace util::queue
