#include "support/master/fake_master.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include <grpcpp/support/proto_buffer_reader.h>

#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "orvelin/service/connect/connect.pb.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "support/service/certs.h"

namespace mastertest {

namespace {

constexpr char kSessionKey[] = "gateway_session_id";

// The value of the gateway_session_id client metadata, or "<absent>" when the call carries none.
std::string SessionMetadata(const grpc::CallbackServerContext* ctx) {
  auto it = ctx->client_metadata().find(kSessionKey);
  if (it == ctx->client_metadata().end()) {
    return "<absent>";
  }
  return std::string(it->second.data(), it->second.size());
}

// Runs the openssl command line in `dir`; fails the calling test on error.
void OpenSSL(const std::string& dir, const std::string& commands) {
  std::string output;
  // A failure fails the test and returns from this function only; the caller goes on.
  ASSERT_EQ(test_support::service::RunCommand("cd '" + dir + "' && " + commands, &output), 0) << output;
}

// A self-signed CA: 2048-bit RSA key without passphrase, written as <name>.crt and <name>_key.pem,
// valid two days, allowed to sign certificates.
std::string CA(const std::string& name) {
  return "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + name + "_key.pem -out " + name +
         ".crt -days 2 -subj '/CN=" + name + "' -addext 'basicConstraints=critical,CA:TRUE' "
         "-addext 'keyUsage=digitalSignature,keyCertSign'";
}

// A key and signing request for name, then a certificate signed with ca's key and the extensions
// in ext_file; -CAcreateserial creates the CA's serial file when it is missing.
std::string Signed(const std::string& name, const std::string& ca, const std::string& ext_file) {
  return "openssl req -newkey rsa:2048 -nodes -keyout " + name + "_key.pem -out " + name + ".csr -subj '/CN=" +
         name + "' && openssl x509 -req -in " + name + ".csr -CA " + ca + ".crt -CAkey " + ca +
         "_key.pem -CAcreateserial -out " + name + ".crt -days 2 -extfile " + ext_file;
}

}  // namespace

MasterCerts MakeMasterCertificates(const std::string& dir, const std::string& server_names) {
  const std::vector<std::pair<std::string, std::string>> ext = {
      {"master.ext", "subjectAltName=" + server_names + "\nextendedKeyUsage=serverAuth\n"},
      {"other.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"},
      {"gateway.ext", "extendedKeyUsage=clientAuth,serverAuth\n"},
      {"misnamed.ext", "subjectAltName=DNS:master.example\nextendedKeyUsage=serverAuth\n"},
  };
  const std::string commands = CA("master_ca") + " && " + Signed("master", "master_ca", "master.ext") + " && " +
                               Signed("gateway", "master_ca", "gateway.ext") + " && " + CA("other_ca") + " && " +
                               Signed("other_master", "other_ca", "other.ext") + " && " +
                               Signed("misnamed_master", "master_ca", "misnamed.ext");
  // The key joins the commands with every extension file's name and text, so changing either gives
  // a different key.
  std::string key = commands;
  for (const auto& [name, text] : ext) {
    key += "\n" + name + ":" + text;
  }
  // The callback writes the extension files and runs openssl in the directory it is given; the
  // results are then read from dir.
  test_support::service::CopyMadeOnce(dir, key, [&](const std::string& into) {
    for (const auto& [name, text] : ext) {
      test_support::service::WriteFile(into + "/" + name, text);
    }
    OpenSSL(into, commands);
  });
  MasterCerts certs;
  certs.dir = dir;
  // Only the CA, master certificate and master key are loaded here; the other files stay in dir
  // and are reached through certs.File.
  certs.ca = test_support::service::ReadFileOrDie(dir + "/master_ca.crt");
  certs.server_cert = test_support::service::ReadFileOrDie(dir + "/master.crt");
  certs.server_key = test_support::service::ReadFileOrDie(dir + "/master_key.pem");
  return certs;
}

std::shared_ptr<grpc::Channel> GatewayChannel(const MasterCerts& certs, const std::string& address) {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = certs.ca;
  tls.pem_private_key = test_support::service::ReadFileOrDie(certs.File("gateway_key.pem"));
  tls.pem_cert_chain = test_support::service::ReadFileOrDie(certs.File("gateway.crt"));
  grpc::ChannelArguments args;
  // A local subchannel pool keeps this channel's connection from being shared with other channels
  // to the same address.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  return grpc::CreateCustomChannel(address, grpc::SslCredentials(tls), args);
}

google::protobuf::Any Pack(const google::protobuf::Message& message, const std::string& type_url_prefix) {
  google::protobuf::Any any;
  any.set_type_url(type_url_prefix + message.GetDescriptor()->full_name());
  message.SerializeToString(any.mutable_value());
  return any;
}

std::string WireTag(uint32_t number, int wire_type) {
  std::string out;
  {
    // Scoped so the coded stream is destroyed, flushing into out, before out is returned.
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    // number shifted left by three, ORed with wire_type, written as one varint: WireTag(5, 7)
    // gives the single byte 47.
    coded.WriteTag((number << 3) | static_cast<uint32_t>(wire_type));
  }
  return out;
}

// A length-delimited field, wire type 2: tag, varint length, then the bytes; WireField(1, "ab")
// gives the bytes 10, 2, 'a', 'b'.
std::string WireField(uint32_t number, const std::string& bytes) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.WriteTag((number << 3) | 2);
    coded.WriteVarint32(static_cast<uint32_t>(bytes.size()));
    coded.WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
  }
  return out;
}

// Each entry starts with the well-formed request ID bytes, appends fields a parser must reject,
// and pairs them with the expected error text.
std::vector<JunkCommand> JunkCommands(uint32_t request_id) {
  ruvo::master::CommandRequest head;
  head.set_requestid(request_id);
  const std::string id = head.SerializeAsString();
  const std::string value = ruvo::connect::GetDeviceListRequest().SerializeAsString();
  // The URL holds a byte sequence that is not valid UTF-8.
  const std::string bad_url = "type.googleapis.com/ruvo.connect.GetDevice\xC3\x28ListRequest";
  // The first puts an Any as field 4 with the bad URL as type_url (field 1) and a valid
  // GetDeviceListRequest as value (field 2); the second writes field 5 with wire type 7, then one
  // byte.
  return {
      {"InvalidUTF8TypeURL", id + WireField(4, WireField(1, bad_url) + WireField(2, value)),
       "field google.protobuf.Any.type_url is not valid UTF-8"},
      {"WireType7", id + WireTag(5, 7) + "\x01", "field number 5 of ruvo.master.CommandRequest has wire type 7, which does not exist"},
  };
}

std::optional<ruvo::master::ErrorResponse> ErrorOf(const ruvo::master::CommandResponse& response) {
  ruvo::master::ErrorResponse err;
  // Only an answer whose type URL is exactly this one and whose value parses counts as an error;
  // any other answer gives nullopt.
  if (response.response().type_url() != "orvelin.sdk/ruvo.master.ErrorResponse" ||
      !err.ParseFromString(response.response().value())) {
    return std::nullopt;
  }
  return err;
}

namespace {
// The callback service with the command stream on bytes.
using M = ruvo::master::Master;
using MasterService = M::WithCallbackMethod_Subscribe<M::WithCallbackMethod_UpdateDeviceList<
    M::WithRawCallbackMethod_InitCommandChan<M::WithCallbackMethod_InitLogChan<M::WithCallbackMethod_InitDeviceStatusChan<M::Service>>>>>;
}  // namespace

class FakeMaster::Impl final : public MasterService {
 public:
  // The command stream of one session, on bytes: commands are whatever the
  // test sends, well-formed or not.
  class CommandStream final : public grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
   public:
    // The first read starts only when answers are being read; otherwise Read(true) starts it
    // later.
    CommandStream(Impl& impl, grpc::CallbackServerContext* ctx, bool read)
        : impl_(impl), metadata_(SessionMetadata(ctx)) {
      absl::MutexLock lock(&mu_);
      read_ = read;
      if (read_) {
        reading_ = true;
        StartRead(&in_);
      }
    }
    const std::string& metadata() const { return metadata_; }

    // Returns false once the stream is finished. At most one write is in flight: while one runs,
    // new bytes wait in out_ and OnWriteDone starts them in order.
    bool Send(const std::string& bytes) {
      absl::MutexLock lock(&mu_);
      if (finished_) {
        return false;
      }
      grpc::Slice slice(bytes);
      // A deque keeps the front element's address stable while more are appended, which the
      // pointer given to StartWrite needs.
      out_.emplace_back(&slice, 1);
      if (!writing_) {
        writing_ = true;
        StartWrite(&out_.front());
      }
      return true;
    }

    // Whether answers are read: a master that stops reading leaves them to
    // gRPC's flow control.
    void Read(bool read) {
      absl::MutexLock lock(&mu_);
      read_ = read;
      // Turning reading off takes effect when the read in flight completes, in OnReadDone; turning
      // it on starts a read only when none is pending.
      if (read_ && !reading_ && !finished_) {
        reading_ = true;
        StartRead(&in_);
      }
    }

    // Finish may lead to OnDone, and the stream's deletion, on another
    // thread at once: nothing of the stream (its lock included) is touched
    // after it.
    void End(const grpc::Status& status) {
      {
        absl::MutexLock lock(&mu_);
        // finished_ makes Finish run at most once, whether End comes from the test, a read's end
        // or a cancel.
        if (finished_) {
          return;
        }
        finished_ = true;
      }
      Finish(status);
    }

    void OnReadDone(bool ok) override {
      // The gateway closed its side or the stream broke: finish with OK.
      if (!ok) {
        End(grpc::Status::OK);
        return;
      }
      ruvo::master::CommandResponse answer;
      {
        grpc::ProtoBufferReader reader(&in_);
        EXPECT_TRUE(answer.ParseFromZeroCopyStream(&reader)) << "an answer that does not parse";
      }
      in_.Clear();
      // Called without the stream's lock: SendBytes holds the master's lock while taking the
      // stream's, so this path takes only the master's lock and then the stream's.
      impl_.AddAnswer(std::move(answer));
      absl::MutexLock lock(&mu_);
      // A new read starts only if reading is still wanted and the stream is not finished;
      // otherwise reading_ drops to false so Read can restart it.
      reading_ = read_ && !finished_;
      if (reading_) {
        StartRead(&in_);
      }
    }
    void OnWriteDone(bool ok) override {
      absl::MutexLock lock(&mu_);
      out_.pop_front();
      // The next queued write starts only if this one succeeded and the stream is not finished;
      // otherwise writing_ goes false and the rest stays queued.
      if (ok && !out_.empty() && !finished_) {
        grpc::WriteOptions options;
        if (out_.size() > 1) {
          // More writes wait behind this one, so the buffer hint lets gRPC hold it back and send
          // it with the next.
          options.set_buffer_hint();
        }
        StartWrite(&out_.front(), options);
      } else {
        writing_ = false;
      }
    }
    void OnCancel() override { End(grpc::Status::CANCELLED); }
    void OnDone() override {
      // Unregisters before deleting; CommandStreamDone takes the master's lock, so a command_
      // pointer used under that lock stays valid until the lock is released.
      impl_.CommandStreamDone(this);
      delete this;
    }

   private:
    Impl& impl_;
    const std::string metadata_;
    grpc::ByteBuffer in_;
    absl::Mutex mu_;
    std::deque<grpc::ByteBuffer> out_;
    bool writing_ = false;
    bool read_ = true;
    bool reading_ = false;
    bool finished_ = false;
  };

  // A status or log channel.
  class ChannelBase {
   public:
    virtual ~ChannelBase() = default;
    virtual void End() = 0;
  };
  template <typename Msg, typename Resp>
  class Channel final : public grpc::ServerReadReactor<Msg>, public ChannelBase {
   public:
    // Reads start at once and go on until the client ends; each message reaches items through
    // AddItem.
    Channel(Impl& impl, std::vector<Msg>& items) : impl_(impl), items_(items) { this->StartRead(&in_); }
    void End() override {
      absl::MutexLock lock(&mu_);
      if (!finished_) {
        finished_ = true;
        // Finish runs at most once, under the channel's own lock.
        this->Finish(grpc::Status::OK);
      }
    }
    void OnReadDone(bool ok) override {
      if (!ok) {
        End();
        return;
      }
      // AddItem copies in_ under the master's lock before the next read overwrites it.
      impl_.AddItem(in_, items_);
      this->StartRead(&in_);
    }
    void OnCancel() override { End(); }
    void OnDone() override {
      // Removed from channels_ under the master's lock before deletion, so EndChannels, iterating
      // under that lock, never reaches a deleted channel.
      impl_.ChannelDone(this);
      delete this;
    }
    Resp* response() { return &resp_; }

   private:
    Impl& impl_;
    std::vector<Msg>& items_;
    Msg in_;
    Resp resp_;
    absl::Mutex mu_;
    bool finished_ = false;
  };

  // Session IDs start at first_session_id and go up by one per successful Subscribe: with 7, the
  // first three subscriptions get 7, 8 and 9.
  explicit Impl(uint32_t first_session_id) : next_session_(first_session_id) {}

  grpc::ServerUnaryReactor* Subscribe(grpc::CallbackServerContext* ctx, const ruvo::master::SubscribeRequest* req,
                                      ruvo::master::SubscribeResponse* resp) override {
    grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
    absl::MutexLock lock(&mu_);
    // A failure set by FailSubscribe answers every Subscribe with that status and records nothing;
    // the default status is OK.
    if (!fail_subscribe_.ok()) {
      reactor->Finish(fail_subscribe_);
      return reactor;
    }
    Subscription s{req->gatewaycert(), SessionMetadata(ctx), next_session_++, absl::Now()};
    resp->set_sessionid(s.session_id);
    subscriptions_.push_back(std::move(s));
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

  grpc::ServerUnaryReactor* UpdateDeviceList(grpc::CallbackServerContext* ctx,
                                             const ruvo::master::UpdateDeviceListRequest* req,
                                             ruvo::master::UpdateDeviceListResponse*) override {
    std::chrono::milliseconds delay;
    {
      absl::MutexLock lock(&mu_);
      lists_.push_back(DeviceList{req->sessionid(), {req->deviceids().begin(), req->deviceids().end()},
                                  SessionMetadata(ctx), absl::Now()});
      delay = list_delay_;
    }
    // Slept outside the lock, so recording, waiting and other calls go on; only this call's answer
    // is held back, after the list is already recorded.
    if (delay.count() > 0) {
      std::this_thread::sleep_for(delay);
    }
    grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

  grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* InitCommandChan(
      grpc::CallbackServerContext* ctx) override {
    absl::MutexLock lock(&mu_);
    // Each new stream replaces command_, so commands go to the newest session's stream; it starts
    // reading per the current ReadAnswers setting.
    auto* stream = new CommandStream(*this, ctx, read_answers_);
    command_ = stream;
    return stream;
  }

  grpc::ServerReadReactor<ruvo::master::RealtimeEvent>* InitLogChan(grpc::CallbackServerContext* ctx,
                                                                    ruvo::master::InitLogChanResponse*) override {
    return OpenChannel<ruvo::master::RealtimeEvent, ruvo::master::InitLogChanResponse>(ctx, events_);
  }

  grpc::ServerReadReactor<ruvo::master::DeviceStatus>* InitDeviceStatusChan(
      grpc::CallbackServerContext* ctx, ruvo::master::InitDeviceStatusChanResponse*) override {
    return OpenChannel<ruvo::master::DeviceStatus, ruvo::master::InitDeviceStatusChanResponse>(ctx, statuses_);
  }

  template <typename Msg, typename Resp>
  Channel<Msg, Resp>* OpenChannel(grpc::CallbackServerContext* ctx, std::vector<Msg>& items) {
    absl::MutexLock lock(&mu_);
    auto* channel = new Channel<Msg, Resp>(*this, items);
    // Each open channel is tracked for OpenChannels and EndChannels; its session metadata stays
    // recorded after it closes.
    channels_.insert(channel);
    channel_metadata_.push_back(SessionMetadata(ctx));
    return channel;
  }

  // A caller of Call waiting for one answer.
  struct Waiter {
    absl::Notification done;
    std::optional<ruvo::master::CommandResponse> answer;
  };

  // Hands an answer to at most one taker: a Call waiting on its request ID first, else a Send
  // callback, each removed once used.
  void AddAnswer(ruvo::master::CommandResponse answer) {
    FakeMaster::AnswerFn on_answer;
    {
      absl::MutexLock lock(&mu_);
      ++answer_count_;
      Waiter* waiter = nullptr;
      if (auto it = waiters_.find(answer.requestid()); it != waiters_.end()) {
        waiter = it->second;
        waiters_.erase(it);
      } else if (auto cb = callbacks_.find(answer.requestid()); cb != callbacks_.end()) {
        on_answer = std::move(cb->second);
        callbacks_.erase(cb);
      }
      const bool taken = waiter != nullptr || on_answer != nullptr;
      if (keep_items_) {
        // emplace leaves an existing entry, so answer_index_ points at the first answer to an ID:
        // for answers to ID 5 stored at 0 and 3, Answer(5) returns the one at 0. The answer is
        // copied when a taker still needs it, moved otherwise.
        answer_index_.emplace(answer.requestid(), answers_.size());
        if (taken) {
          answers_.push_back(answer);
        } else {
          answers_.push_back(std::move(answer));
        }
      }
      if (waiter != nullptr) {
        // The waiter is notified under the lock; Call relies on that to tell a timed-out wait from
        // an answer already taken.
        waiter->answer = std::move(answer);
        waiter->done.Notify();
        return;
      }
    }
    // The callback runs after the lock is released, so it may call back into FakeMaster.
    if (on_answer != nullptr) {
      on_answer(std::move(answer));
    }
  }

  template <typename Msg>
  void AddItem(const Msg& item, std::vector<Msg>& items) {
    absl::MutexLock lock(&mu_);
    if constexpr (std::is_same_v<Msg, ruvo::master::RealtimeEvent>) {
      ++event_count_;
      last_event_at_ = absl::Now();
    }
    // With KeepItems(false) the item is dropped, but event_count_ and last_event_at_ still change.
    if (keep_items_) {
      items.push_back(item);
    }
  }
  void CommandStreamDone(CommandStream* stream) {
    absl::MutexLock lock(&mu_);
    // An older stream ending after a newer one opened leaves command_ on the newer one.
    if (command_ == stream) {
      command_ = nullptr;
    }
  }
  void ChannelDone(ChannelBase* channel) {
    absl::MutexLock lock(&mu_);
    channels_.erase(channel);
  }

  mutable absl::Mutex mu_;
  uint32_t next_session_ ABSL_GUARDED_BY(mu_);
  grpc::Status fail_subscribe_ ABSL_GUARDED_BY(mu_);
  std::chrono::milliseconds list_delay_ ABSL_GUARDED_BY(mu_){0};
  std::vector<Subscription> subscriptions_ ABSL_GUARDED_BY(mu_);
  std::vector<DeviceList> lists_ ABSL_GUARDED_BY(mu_);
  CommandStream* command_ ABSL_GUARDED_BY(mu_) = nullptr;
  std::vector<ruvo::master::CommandResponse> answers_ ABSL_GUARDED_BY(mu_);
  // The first answer to each request number, in answers_.
  absl::flat_hash_map<uint32_t, size_t> answer_index_ ABSL_GUARDED_BY(mu_);
  // Waiter pointers refer to objects on Call's stack; Call removes its entry or waits for its
  // notification before returning.
  absl::flat_hash_map<uint32_t, Waiter*> waiters_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<uint32_t, FakeMaster::AnswerFn> callbacks_ ABSL_GUARDED_BY(mu_);
  bool keep_items_ ABSL_GUARDED_BY(mu_) = true;
  bool read_answers_ ABSL_GUARDED_BY(mu_) = true;
  size_t answer_count_ ABSL_GUARDED_BY(mu_) = 0;
  size_t event_count_ ABSL_GUARDED_BY(mu_) = 0;
  absl::Time last_event_at_ ABSL_GUARDED_BY(mu_);
  std::vector<ruvo::master::DeviceStatus> statuses_ ABSL_GUARDED_BY(mu_);
  std::vector<ruvo::master::RealtimeEvent> events_ ABSL_GUARDED_BY(mu_);
  std::set<ChannelBase*> channels_ ABSL_GUARDED_BY(mu_);
  std::vector<std::string> channel_metadata_ ABSL_GUARDED_BY(mu_);
  // Atomic because Command does not take mu_; request IDs start at 1.
  std::atomic<uint32_t> next_request_{1};

  std::unique_ptr<grpc::Server> server;
  int port = 0;
};

FakeMaster::FakeMaster(const std::string& server_cert, const std::string& server_key, const std::string& client_ca,
                       uint32_t first_session_id)
    : impl_(std::make_unique<Impl>(first_session_id)) {
  // Mutual TLS: the gateway must present a certificate that verifies against client_ca.
  grpc::SslServerCredentialsOptions tls(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  tls.pem_root_certs = client_ca;
  tls.pem_key_cert_pairs.push_back({server_key, server_cert});
  grpc::ServerBuilder builder;
  // Port 0 lets the system choose; BuildAndStart writes the chosen port into impl_->port.
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &impl_->port);
  // -1 removes the receive size limit.
  builder.SetMaxReceiveMessageSize(-1);
  builder.RegisterService(impl_.get());
  impl_->server = builder.BuildAndStart();
  EXPECT_NE(impl_->server, nullptr);
}

FakeMaster::~FakeMaster() {
  // Ending the command stream and channels first lets Shutdown finish; calls still pending after
  // its two-second deadline are cancelled.
  EndCommandStream(grpc::Status::CANCELLED);
  EndChannels();
  impl_->server->Shutdown(std::chrono::system_clock::now() + 2s);
}

int FakeMaster::port() const { return impl_->port; }

std::vector<FakeMaster::Subscription> FakeMaster::Subscriptions() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->subscriptions_;
}

std::vector<FakeMaster::DeviceList> FakeMaster::DeviceLists() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->lists_;
}

namespace {
// The predicate is checked under mu, and again whenever mu is released, until it holds or timeout
// passes; returns whether it held.
template <typename Pred>
bool Await(absl::Mutex& mu, std::chrono::milliseconds timeout, Pred pred) {
  absl::MutexLock lock(&mu);
  return mu.AwaitWithTimeout(absl::Condition(&pred), absl::FromChrono(timeout));
}
}  // namespace

bool FakeMaster::WaitForSubscriptions(size_t n, std::chrono::milliseconds timeout) const {
  return Await(impl_->mu_, timeout, [this, n]() { return impl_->subscriptions_.size() >= n; });
}

bool FakeMaster::WaitForDeviceLists(size_t n, std::chrono::milliseconds timeout) const {
  return Await(impl_->mu_, timeout, [this, n]() { return impl_->lists_.size() >= n; });
}

bool FakeMaster::WaitForCommandStream(std::chrono::milliseconds timeout) const {
  return Await(impl_->mu_, timeout, [this]() { return impl_->command_ != nullptr; });
}

std::string FakeMaster::CommandStreamMetadata() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->command_ == nullptr ? "" : impl_->command_->metadata();
}

bool FakeMaster::Send(ruvo::master::CommandRequest request) { return SendBytes(request.SerializeAsString()); }

bool FakeMaster::SendBytes(const std::string& bytes) {
  absl::MutexLock lock(&impl_->mu_);
  // False when no stream is open or the current one has finished.
  return impl_->command_ != nullptr && impl_->command_->Send(bytes);
}

void FakeMaster::ReadAnswers(bool read) {
  absl::MutexLock lock(&impl_->mu_);
  // Stored for streams opened later and applied to the current one.
  impl_->read_answers_ = read;
  if (impl_->command_ != nullptr) {
    impl_->command_->Read(read);
  }
}

size_t FakeMaster::AnswerCount() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->answer_count_;
}

bool FakeMaster::WaitForAnswerCount(size_t n, std::chrono::milliseconds timeout) const {
  return Await(impl_->mu_, timeout, [this, n]() { return impl_->answer_count_ >= n; });
}

std::optional<ruvo::master::CommandResponse> FakeMaster::Answer(uint32_t request_id,
                                                                std::chrono::milliseconds timeout) const {
  std::optional<ruvo::master::CommandResponse> found;
  // The predicate copies the answer into found under the lock when it first sees it; with
  // KeepItems(false) nothing is recorded and this waits out the timeout.
  Await(impl_->mu_, timeout, [this, request_id, &found]() {
    auto it = impl_->answer_index_.find(request_id);
    if (it == impl_->answer_index_.end()) {
      return false;
    }
    found = impl_->answers_[it->second];
    return true;
  });
  return found;
}

std::vector<ruvo::master::CommandResponse> FakeMaster::Answers() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->answers_;
}

ruvo::master::CommandRequest FakeMaster::Command(const google::protobuf::Message& request,
                                                const std::vector<uint32_t>& device_ids,
                                                const std::string& type_url_prefix) {
  ruvo::master::CommandRequest command;
  command.set_requesttype(ruvo::master::CommandRequest::CMD_WRAPPER);
  // IDs come from the shared counter, so commands made here never repeat an ID within one
  // FakeMaster.
  command.set_requestid(impl_->next_request_++);
  for (uint32_t id : device_ids) {
    command.add_deviceids(id);
  }
  google::protobuf::Any* any = command.mutable_request();
  any->set_type_url(type_url_prefix + request.GetDescriptor()->full_name());
  request.SerializeToString(any->mutable_value());
  return command;
}

std::optional<ruvo::master::CommandResponse> FakeMaster::Call(ruvo::master::CommandRequest command,
                                                              std::chrono::milliseconds timeout) {
  const uint32_t id = command.requestid();
  Impl::Waiter waiter;
  {
    absl::MutexLock lock(&impl_->mu_);
    // Registered before sending, so an answer that comes back at once finds its waiter.
    impl_->waiters_[id] = &waiter;
  }
  if (!Send(std::move(command))) {
    absl::MutexLock lock(&impl_->mu_);
    impl_->waiters_.erase(id);
    return std::nullopt;
  }
  if (!waiter.done.WaitForNotificationWithTimeout(absl::FromChrono(timeout))) {
    absl::MutexLock lock(&impl_->mu_);
    // The answer may have come in the meantime.
    if (impl_->waiters_.erase(id) == 1) {
      return std::nullopt;
    }
  }
  // Waiting here keeps waiter alive until AddAnswer has finished with it.
  waiter.done.WaitForNotification();
  return std::move(waiter.answer);
}

bool FakeMaster::Send(ruvo::master::CommandRequest command, AnswerFn on_answer) {
  const uint32_t id = command.requestid();
  {
    absl::MutexLock lock(&impl_->mu_);
    // Registered before sending, as in Call; AddAnswer tries waiters first, so a callback for an
    // ID that also has a waiter is not used.
    impl_->callbacks_[id] = std::move(on_answer);
  }
  if (!Send(std::move(command))) {
    absl::MutexLock lock(&impl_->mu_);
    impl_->callbacks_.erase(id);
    return false;
  }
  return true;
}

std::optional<ruvo::master::CommandResponse> FakeMaster::Call(const google::protobuf::Message& request,
                                                              std::chrono::milliseconds timeout,
                                                              const std::vector<uint32_t>& device_ids,
                                                              const std::string& type_url_prefix) {
  return Call(Command(request, device_ids, type_url_prefix), timeout);
}

void FakeMaster::EndCommandStream(const grpc::Status& status) {
  absl::MutexLock lock(&impl_->mu_);
  if (impl_->command_ != nullptr) {
    // Called under the master's lock, so the stream cannot be deleted meanwhile: its OnDone blocks
    // in CommandStreamDone until the lock is released.
    impl_->command_->End(status);
  }
}

std::vector<ruvo::master::DeviceStatus> FakeMaster::Statuses() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->statuses_;
}

std::vector<ruvo::master::RealtimeEvent> FakeMaster::Events() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->events_;
}

bool FakeMaster::WaitForStatuses(size_t n, std::chrono::milliseconds timeout) const {
  return Await(impl_->mu_, timeout, [this, n]() { return impl_->statuses_.size() >= n; });
}

bool FakeMaster::WaitForEvents(size_t n, std::chrono::milliseconds timeout) const {
  return Await(impl_->mu_, timeout, [this, n]() { return impl_->events_.size() >= n; });
}

size_t FakeMaster::OpenChannels() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->channels_.size();
}

bool FakeMaster::WaitForOpenChannels(size_t n, std::chrono::milliseconds timeout) const {
  // Exact count, not at least: waiting for 0 waits for every channel to close.
  return Await(impl_->mu_, timeout, [this, n]() { return impl_->channels_.size() == n; });
}

std::vector<std::string> FakeMaster::ChannelMetadata() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->channel_metadata_;
}

void FakeMaster::EndChannels() {
  absl::MutexLock lock(&impl_->mu_);
  // ChannelDone needs the same lock to remove a channel, so none is removed or deleted during the
  // loop.
  for (Impl::ChannelBase* channel : impl_->channels_) {
    channel->End();
  }
}

void FakeMaster::KeepItems(bool keep) {
  absl::MutexLock lock(&impl_->mu_);
  // Affects only later items and answers; those already recorded stay.
  impl_->keep_items_ = keep;
}

size_t FakeMaster::EventCount() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->event_count_;
}

absl::Time FakeMaster::LastEventAt() const {
  absl::MutexLock lock(&impl_->mu_);
  return impl_->last_event_at_;
}

void FakeMaster::FailSubscribe(const grpc::Status& status) {
  absl::MutexLock lock(&impl_->mu_);
  // Applies to later Subscribe calls; an OK status turns failing off.
  impl_->fail_subscribe_ = status;
}

void FakeMaster::DelayDeviceLists(std::chrono::milliseconds delay) {
  absl::MutexLock lock(&impl_->mu_);
  impl_->list_delay_ = delay;
}

}  // namespace mastertest
