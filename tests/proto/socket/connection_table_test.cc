/*
 * Exercises DefaultConnectionHandler, which tracks live connections with their cryptor, sequence
 * number and device identity and reports connection events to a listener queue. Also covers
 * PendingTable, keyed by connection and command number, and ConnectionEventQueue. Each test uses
 * real loopback socket pairs from Pair, so a connection that the table closes can be seen from the
 * peer. Events reach a ConnectionEventQueue set as the listener. With capacity 0 it takes a
 * connect event only while a receiver waits, but keeps a disconnect regardless.
 */
#include "proto/socket/connection/connection.h"
#include "proto/socket/connection/connection_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "proto/command/queue/pending.h"
#include "proto/socket/io/io_pool.h"
#include "support/service/certs.h"
#include "util/log/log.h"

namespace proto::socket::connection {
namespace socket_connection_table_test {

// A connected loopback socket pair; the gateway side wrapped as a Connection.
class Pair {
 public:
  // The synchronous connect completes through the listen backlog before accept is called. The
  // connecting socket becomes the Connection and the accepted one is the peer.
  Pair() : acceptor_(io::GetIoPool().context(), {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::ip::tcp::socket client(io::GetIoPool().context());
    client.connect(acceptor_.local_endpoint());
    peer_ = std::make_unique<asio::ip::tcp::socket>(acceptor_.accept());
    conn = *Connection::Create(std::move(client), nullptr, 1000);
  }
  // True once the peer sees the connection end.
  bool PeerSeesEnd() {
    // Blocking, so the read waits for data, end or reset instead of reporting would_block.
    // Arriving data counts as no end.
    peer_->non_blocking(false);
    uint8_t b;
    std::error_code ec;
    peer_->read_some(asio::buffer(&b, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
  ConnPtr conn;

 private:
  asio::ip::tcp::acceptor acceptor_;
  std::unique_ptr<asio::ip::tcp::socket> peer_;
};

TEST(ConnectionTableTest, SecondRegistrationFailsAndKeepsTheFirstEntry) {
  DefaultConnectionHandler table;
  Pair p;
  auto key = table.AddNotSecured(p.conn);
  ASSERT_TRUE(key.ok());
  // Saved so the later check can show that the rejected registrations left the first entry's
  // cryptor untouched.
  auto cipher = *table.GetCryptor(p.conn);
  ASSERT_TRUE(table.SetSeqNO(p.conn, 9).ok());
  EXPECT_EQ(table.Add(p.conn).message(), "Duplicate socket");
  EXPECT_EQ(table.AddNotSecured(p.conn).status().message(), "Duplicate socket");
  EXPECT_EQ(*table.GetCryptor(p.conn), cipher);
  EXPECT_EQ(*table.GetSeqNO(p.conn), 9);
  // Setting the value it already holds is refused, and the message carries the number.
  EXPECT_EQ(table.SetSeqNO(p.conn, 9).message(), "Seq NO 9 is duplicate");
  EXPECT_EQ(table.GetNumOfConn(), 1);
}

TEST(ConnectionTableTest, IdentityIsSetOnceAndListedInOrder) {
  DefaultConnectionHandler table;
  Pair a, b, c;
  for (auto* p : {&a, &b, &c}) {
    ASSERT_TRUE(table.Add(p->conn).ok());
  }
  ASSERT_TRUE(table.SetDeviceInfo(a.conn, {30, 2}).ok());
  ASSERT_TRUE(table.SetDeviceInfo(b.conn, {10, 2}).ok());
  // Identity is set once: a second call fails and names the ID already held.
  EXPECT_EQ(table.SetDeviceInfo(a.conn, {11, 2}).message(), "Cannot set device info: Socket already assigned to 30");
  // Listed in ascending order, not in the order the IDs were set.
  EXPECT_EQ(table.GetDeviceIDList(), (std::vector<uint32_t>{10, 30}));
  // A connection with no device info reports ID 0.
  EXPECT_EQ(*table.GetDeviceID(c.conn), 0u);
  EXPECT_EQ(table.GetConn(99).status().message(), "Cannot get connection");
  EXPECT_EQ(table.GetInfo(99).status().message(), "Cannot find info");
}

TEST(ConnectionTableTest, GetZ4SplitsByTypeAndPresence) {
  DefaultConnectionHandler table;
  Pair five, seven;
  table.Add(five.conn).IgnoreError();
  table.Add(seven.conn).IgnoreError();
  table.SetDeviceInfo(five.conn, {5, 29}).IgnoreError();
  table.SetDeviceInfo(seven.conn, {7, 2}).IgnoreError();
  std::vector<uint32_t> z4, others;
  // Of the requested IDs, only 5, set with 29 as its second value, goes to z4. 7 with 2 and 9 with
  // no connection at all go to others, in request order.
  table.GetZ4({5, 7, 9}, &z4, &others);
  EXPECT_EQ(z4, (std::vector<uint32_t>{5}));
  EXPECT_EQ(others, (std::vector<uint32_t>{7, 9}));
}

TEST(ConnectionTableTest, RemovalClosesAnnouncesAndSparesUnidentified) {
  DefaultConnectionHandler table;
  // Capacity 8, so every event in this test fits.
  auto events = std::make_shared<ConnectionEventQueue>(8);
  table.SetConnectionListener(events);
  Pair first, second, anonymous;
  for (auto* p : {&first, &second, &anonymous}) {
    table.Add(p->conn).IgnoreError();
  }
  table.SetDeviceInfo(first.conn, {4, 1}).IgnoreError();
  table.SetDeviceInfo(second.conn, {4, 1}).IgnoreError();
  // The newer connection of a device that holds two is the one found.
  EXPECT_EQ(*table.GetConn(4), second.conn);
  // Closes both connections of device 4 and sends one DISCONNECTED for each.
  table.DeleteByID(4);
  EXPECT_TRUE(first.PeerSeesEnd());
  EXPECT_TRUE(second.PeerSeesEnd());
  EXPECT_EQ(events->TryReceive(), (ConnectionEvent{4, ConnectionEventType::DISCONNECTED}));
  EXPECT_EQ(events->TryReceive(), (ConnectionEvent{4, ConnectionEventType::DISCONNECTED}));
  // Removes only connections that have a device ID; the anonymous one stays open and raises no
  // event.
  table.DeleteAll();
  EXPECT_EQ(table.GetNumOfConn(), 1);  // the unidentified one stays
  EXPECT_FALSE(anonymous.conn->IsClosed());
  EXPECT_EQ(events->TryReceive(), std::nullopt);
}

TEST(ConnectionTableTest, FullListenerLosesOnlyTheEvent) {
  DefaultConnectionHandler table;
  // With a listener of capacity 0 that nobody drains, Delete must still remove and close the
  // connection.
  auto events = std::make_shared<ConnectionEventQueue>(0);  // nobody waits on it
  table.SetConnectionListener(events);
  Pair p;
  table.Add(p.conn).IgnoreError();
  table.SetDeviceInfo(p.conn, {8, 1}).IgnoreError();
  table.Delete(p.conn);
  EXPECT_EQ(table.GetNumOfConn(), 0);
  EXPECT_TRUE(p.PeerSeesEnd());
  // Once deleted, the connection cannot be locked through the table.
  EXPECT_EQ(table.LockConn(p.conn).status().message(), "Cannot lock the non-existing connection");
}

// A listener that stops taking events (a mass connect while the
// DeviceManager's queue is full): a few lines that count the events lost, the
// rest when the listener changes, instead of one line per event.
TEST(ConnectionTableTest, EventsTheListenerLosesAreWarnedInAFewCountedLines) {
  util::log::SetLogLevel(util::log::kInfo);
  test_support::service::LogCapture capture;
  DefaultConnectionHandler table;
  // Capacity 0 and no receiver, so every TCP_CONNECTED event below is refused.
  table.SetConnectionListener(std::make_shared<ConnectionEventQueue>(0));  // nobody waits on it
  constexpr uint32_t kEvents = 10000;
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t id = 1; id <= kEvents; ++id) {
    table.NotifyConnectionEvent({id, ConnectionEventType::TCP_CONNECTED});
  }
  // Whole seconds elapsed, used to bound how many warning lines may appear.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  // Changing the listener flushes the count still held back into a final line that names the last
  // lost event.
  table.SetConnectionListener(std::make_shared<ConnectionEventQueue>(1));
  std::vector<std::string> lines;
  int64_t lost = 0;
  for (const std::string& line : capture.Lines()) {
    if (line.find("Cannot send the connection event") != std::string::npos) {
      lines.push_back(line);
      const size_t at = line.find("[lost:");
      // A line without a lost count stands for one event, while one with "[lost:4999]" adds 4999.
      // stoll stops at the first non-digit.
      lost += at == std::string::npos ? 1 : std::stoll(line.substr(at + 6));
    }
  }
  // All 10000 refused events are accounted for across the lines.
  EXPECT_EQ(lost, kEvents);
  ASSERT_GE(lines.size(), 2u);
  // At most one line per whole second elapsed, plus two: a run of 3 s allows 5 lines.
  EXPECT_LE(lines.size(), static_cast<size_t>(seconds) + 2) << "in " << seconds << " s";
  EXPECT_NE(lines.front().find("[event:{DeviceID:1 Type:TCP_CONNECTED}]"), std::string::npos) << lines.front();
  EXPECT_NE(lines.back().find("[event:{DeviceID:10000 Type:TCP_CONNECTED}]"), std::string::npos) << lines.back();
}

TEST(ConnectionTableTest, EventTypeNames) {
  EXPECT_EQ(String(ConnectionEventType::TLS_CONNECTED), "TLS_CONNECTED");
  // A value with no name prints as the type name with its number.
  EXPECT_EQ(String(static_cast<ConnectionEventType>(7)), "ConnectionEventType(7)");
}

TEST(PendingTableTest, PairsAreIndependentAndRegisteredOnce) {
  command::queue::PendingTable pending;
  Pair a, b;
  auto q1 = std::make_shared<command::queue::ResponseQueue>(0);
  auto q2 = std::make_shared<command::queue::ResponseQueue>(0);
  ASSERT_TRUE(pending.Add(a.conn, 3, q1).ok());
  // The same connection and command number is refused, and the first queue stays registered.
  EXPECT_EQ(pending.Add(a.conn, 3, q2).message(), "Duplicate cmd");
  EXPECT_EQ(*pending.Get(a.conn, 3), q1);
  // The same command number on another connection is a separate entry.
  ASSERT_TRUE(pending.Add(b.conn, 3, q2).ok());
  EXPECT_EQ(*pending.Get(b.conn, 3), q2);
  pending.Delete(a.conn, 3);
  EXPECT_EQ(pending.Get(a.conn, 3).status().message(), "No such command");
  pending.Delete(a.conn, 3);  // absent: nothing happens
  // Only b's entry remains.
  EXPECT_EQ(pending.Size(), 1u);
}

ConnectionEvent Up(uint32_t id) { return {id, ConnectionEventType::TCP_CONNECTED}; }
ConnectionEvent Down(uint32_t id) { return {id, ConnectionEventType::DISCONNECTED}; }


// Beyond its capacity the queue drops connected events but keeps the end of
// a connection, once per device, after what was queued: a mass disconnect
// larger than the queue loses no device's end.
TEST(ConnectionEventQueueTest, KeepsEveryDevicesEndBeyondItsCapacity) {
  ConnectionEventQueue q(2);
  EXPECT_TRUE(q.TrySend(Up(1)));
  EXPECT_TRUE(q.TrySend(Down(2)));
  EXPECT_TRUE(q.TrySend(Down(3)));   // kept
  EXPECT_FALSE(q.TrySend(Up(4)));    // dropped
  EXPECT_TRUE(q.TrySend(Down(5)));   // kept
  EXPECT_TRUE(q.TrySend(Down(3)));   // one end stands for the device's
  std::vector<ConnectionEvent> got;
  while (std::optional<ConnectionEvent> e = q.TryReceive()) {
    got.push_back(*e);
  }
  // Down(3) appears once: the second one was accepted but merged with the first, and the dropped
  // Up(4) is absent.
  EXPECT_EQ(got, (std::vector<ConnectionEvent>{Up(1), Down(2), Down(3), Down(5)}));
  // Room again: events queue in order, and a device kept and handed out
  // may be kept again.
  EXPECT_TRUE(q.TrySend(Down(3)));
  EXPECT_TRUE(q.TrySend(Up(6)));
  EXPECT_TRUE(q.TrySend(Down(3)));
  EXPECT_EQ(q.TryReceive(), Down(3));
  EXPECT_EQ(q.TryReceive(), Up(6));
  EXPECT_EQ(q.TryReceive(), Down(3));
  EXPECT_EQ(q.TryReceive(), std::nullopt);
}

TEST(ConnectionEventQueueTest, ReceiversWaitForEventsAndDrainAfterClose) {
  // Capacity 0: a connect event is taken only while a receiver is blocked.
  ConnectionEventQueue q(0);
  EXPECT_FALSE(q.TrySend(Up(1)));  // nobody waits
  EXPECT_TRUE(q.TrySend(Down(1)));  // kept even so
  EXPECT_EQ(q.Receive(), Down(1));
  // Returns a status with an empty value after 20 ms with nothing queued.
  auto [status, none] = q.ReceiveFor(std::chrono::milliseconds(20));
  EXPECT_EQ(status, util::queue::RecvStatus::kTimeout);
  std::thread later([&q] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Sleeping 20 ms does not guarantee the main thread is already in Receive, so the send is
    // retried until it is taken.
    while (!q.TrySend(Up(7))) {  // taken once the receiver waits
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Kept even though no receiver waits, then the queue is closed behind it.
    q.TrySend(Down(8));
    q.Close();
  });
  EXPECT_EQ(q.Receive(), Up(7));
  later.join();
  // After Close every send is refused, even a disconnect.
  EXPECT_FALSE(q.TrySend(Down(9)));
  // Events queued before Close still drain. Then Receive gives nullopt, and ReceiveFor reports
  // kClosed rather than kTimeout.
  EXPECT_EQ(q.Receive(), Down(8));
  EXPECT_EQ(q.Receive(), std::nullopt);
  EXPECT_EQ(q.ReceiveFor(std::chrono::seconds(5)).first, util::queue::RecvStatus::kClosed);
}

}  // namespace socket_connection_table_test
}  // namespace proto::socket::connection
