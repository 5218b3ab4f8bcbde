#include "gateway/master/client.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "gateway/master/impls.h"
#include "gateway/master/response.h"
#include "proto/device/status.h"
#include "proto/socket/connection/connection_handler.h"
#include "util/cert/pair_check.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/log/log.h"
#include "util/queue/thread_name.h"

namespace gateway::master {

namespace {

using util::log::ErrorLogger;

// The error callback of the link, printed as its address: the process gives
// none.
constexpr char kNoCallback[] = "0x0";
constexpr size_t kStatusQueueSize = 512;

absl::Status CallError(const grpc::Status& status) {
  const auto code = static_cast<absl::StatusCode>(status.error_code());
  return absl::Status(code, absl::Status(code, status.error_message()).ok()
                                ? ""
                                : StatusText(absl::Status(code, status.error_message())));
}

// "host:port" with a port number and a host (a name, an IPv4 address or an
// IPv6 address in brackets); what gRPC would otherwise only refuse later,
// call by call.
absl::Status CheckAddress(const std::string& address) {
  const size_t colon = address.rfind(':');
  int port = 0;
  if (colon == std::string::npos || colon == 0 || !absl::SimpleAtoi(address.substr(colon + 1), &port) ||
      port < 1 || port > 65535) {
    return util::err::Error(
        absl::StrCat("invalid master address \"", util::conv::CutForText(address), "\": want host:port"));
  }
  return absl::OkStatus();
}

}  // namespace

class DefaultMasterClient::CallScope {
 public:
  CallScope(DefaultMasterClient& client, grpc::ClientContext* ctx) : client_(client), ctx_(ctx) {
    absl::MutexLock lock(&client_.mu_);
    client_.calls_.push_back(ctx_);
    if (client_.stopping_ || client_.session_ended_) {
      ctx_->TryCancel();
    }
  }
  ~CallScope() {
    absl::MutexLock lock(&client_.mu_);
    std::erase(client_.calls_, ctx_);
  }

 private:
  DefaultMasterClient& client_;
  grpc::ClientContext* ctx_;
};

DefaultMasterClient::~DefaultMasterClient() = default;

void DefaultMasterClient::Run(const std::string& address, int max_recv_size) {
  util::log::InfoLogger.Printf("Run the gateway client: %s %d", address, max_recv_size);
  for (;;) {
    Attempt(address, max_recv_size);
    absl::MutexLock lock(&mu_);
    auto stopping = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return stopping_; };
    mu_.AwaitWithTimeout(absl::Condition(&stopping), absl::FromChrono(deps_.pause));
    if (stopping_) {
      return;
    }
  }
}

void DefaultMasterClient::Stop() {
  std::shared_ptr<Session> session;
  {
    absl::MutexLock lock(&mu_);
    stopping_ = true;
    for (grpc::ClientContext* ctx : calls_) {
      ctx->TryCancel();
    }
    session = session_;
  }
  if (session != nullptr) {
    session->Close();
  }
}

std::shared_ptr<Session> DefaultMasterClient::CurrentSession() {
  absl::MutexLock lock(&mu_);
  return session_;
}

void DefaultMasterClient::Attempt(const std::string& address, int max_recv_size) {
  {
    absl::MutexLock lock(&mu_);
    if (stopping_) {
      return;
    }
    session_ended_ = false;
  }
  absl::StatusOr<util::cert::CertKeyBytes> pair = deps_.certs->GetGatewayCertificate();
  absl::Status st = pair.status();
  if (st.ok()) {
    st = util::cert::VerifyKeyPair(pair->cert, pair->key);
  }
  if (!st.ok()) {
    ErrorLogger.Printf("Cannot load the gateway certificate: %s %s\n", util::fmt::V(st), kNoCallback);
    return;
  }
  absl::StatusOr<std::string> roots = deps_.certs->GetMasterCA();
  st = roots.status();
  // Without a certificate in the file, gRPC would trust the system's roots
  // instead: refused here.
  if (st.ok() && !absl::StrContains(*roots, "-----BEGIN CERTIFICATE-----")) {
    st = util::err::Error(
        absl::StrCat("no certificate in ", deps_.certs->Path(deps_.certs->MasterCACert)));
  }
  if (!st.ok()) {
    ErrorLogger.Printf("Cannot load the root CA certificate: %s %s\n", util::fmt::V(st), kNoCallback);
    return;
  }
  if (st = CheckAddress(address); !st.ok()) {
    ErrorLogger.Printf("Cannot connect to the GRPC server: %s", util::fmt::V(st));
    return;
  }

  auto credential = std::make_shared<util::cert::SessionCredential>();
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = *roots;
  tls.pem_private_key = pair->key;
  tls.pem_cert_chain = pair->cert;
  std::shared_ptr<grpc::ChannelCredentials> creds =
      grpc::CompositeChannelCredentials(grpc::SslCredentials(tls), util::cert::MakeCallCredentials(credential));
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(max_recv_size);
  // A connection of this attempt's own, never one of an earlier session.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // gRPC's retry layer keeps a record of every message sent on a call in the
  // call's memory until the call ends: the command, status and log streams
  // last the whole session, so it grew by half a kilobyte per status change
  // (5 MB after 5,000 devices came and went). The link needs no retries: a
  // failed session is started anew.
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  // The command stream is read only while the requests held leave room for
  // one more (command_gate.h), and the requests gRPC has received but not
  // handed over are held too. Its bandwidth-delay probe widens a stream's
  // window far beyond the message read: with reading paused, gRPC took in
  // 111 MiB of 24 MiB requests the link had not asked for. Without the
  // probe the window stays at its default lookahead, beside the message
  // being read, which gRPC admits whole.
  args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
  CommandLimits limits = deps_.limits;  // the two set here: see ClientDeps::limits
  limits.max_in_flight = deps_.pool->max_threads();
  limits.max_request_size = static_cast<size_t>(std::max(max_recv_size, 1));
  auto session = std::make_shared<Session>(grpc::CreateCustomChannel(address, creds, args), *deps_.dispatcher,
                                           *deps_.pool, limits);

  if (st = SetupClient(*session, pair->cert, *credential); !st.ok()) {
    ErrorLogger.Printf("Cannot setup the GRPC client: %s", util::fmt::V(st));
    session->Close();
    return;
  }

  absl::StatusOr<std::shared_ptr<proto::device::StatusQueue>> queue = deps_.dev_mgr->Subscribe(kStatusQueueSize);
  if (!queue.ok()) {
    ErrorLogger.Printf("Cannot setup the GRPC client: %s", util::fmt::V(queue.status()));
    session->Close();
    return;
  }
  {
    absl::MutexLock lock(&mu_);
    if (stopping_) {
      deps_.dev_mgr->Unsubscribe(*queue);
      session->Close();
      return;
    }
    session_ = session;
  }
  std::thread changes([this, session, queue = *queue] {
    util::queue::NameThisThread("master_status");
    HandleDeviceChange(*session, *queue);
  });
  session->Start();
  session->Wait();

  {
    absl::MutexLock lock(&mu_);
    session_ended_ = true;
    session_.reset();
    for (grpc::ClientContext* ctx : calls_) {
      ctx->TryCancel();
    }
  }
  deps_.dev_mgr->Unsubscribe(*queue);
  changes.join();
  session->Close();
}

absl::Status DefaultMasterClient::SetupClient(Session& session, const std::string& cert_text,
                                              util::cert::SessionCredential& credential) {
  ruvo::master::SubscribeRequest req;
  req.set_gatewaycert(cert_text);
  ruvo::master::SubscribeResponse resp;
  grpc::ClientContext ctx;
  grpc::Status call;
  {
    CallScope scope(*this, &ctx);
    call = session.stub().Subscribe(&ctx, req, &resp);
  }
  if (!call.ok()) {
    absl::Status err = util::err::Wrap(CallError(call), "Cannot subscribe to the gateway");
    ErrorLogger.Println(err);
    return err;
  }
  util::log::InfoLogger.Printf("Gateway client ID: %d", resp.sessionid());
  SetSessionID(resp.sessionid());
  credential.SetSessionID(absl::StrCat(resp.sessionid()));
  if (absl::Status st = SetDeviceIDList(session); !st.ok()) {
    ErrorLogger.Printf("Cannot set device list: %s", util::fmt::V(st));
    return st;
  }
  return absl::OkStatus();
}

absl::Status DefaultMasterClient::SetDeviceIDList(Session& session) {
  ruvo::master::UpdateDeviceListRequest req;
  req.set_sessionid(SessionID());
  for (uint32_t id : deps_.device_ids()) {
    req.add_deviceids(id);
  }
  ruvo::master::UpdateDeviceListResponse resp;
  grpc::ClientContext ctx;
  grpc::Status call;
  {
    CallScope scope(*this, &ctx);
    call = session.stub().UpdateDeviceList(&ctx, req, &resp);
  }
  if (!call.ok()) {
    absl::Status err = util::err::Wrap(CallError(call), "Cannot set device IDs");
    ErrorLogger.Println(err);
    return err;
  }
  return absl::OkStatus();
}

void DefaultMasterClient::HandleDeviceChange(Session& session, proto::device::StatusQueue& queue) {
  int changes = 0;
  auto ended = [this] {
    absl::MutexLock lock(&mu_);
    return session_ended_ || stopping_;
  };
  for (;;) {
    auto [got, change] = queue.ReceiveFor(deps_.quiet);
    if (got == util::queue::RecvStatus::kItem) {
      util::log::WithDevID(change->DeviceID)
          .Tracef("Status change: %s %d", proto::device::StatusName(change->Status), changes);
      if (change->Status != proto::device::Status::TCP_NOT_ALLOWED &&
          change->Status != proto::device::Status::TLS_NOT_ALLOWED) {
        ++changes;
      }
      continue;
    }
    if (got == util::queue::RecvStatus::kClosed) {
      if (!ended()) {
        ErrorLogger.Printf("Device status channel is disconnected");
      }
      return;
    }
    if (ended()) {
      return;
    }
    if (changes > 0) {
      util::log::TraceLogger.Printf("Set status change to master: %d", changes);
      if (absl::Status st = SetDeviceIDList(session); !st.ok()) {
        ErrorLogger.Printf("Cannot handle device change: %s", util::fmt::V(st));
      }
      changes = 0;
    }
  }
}

DefaultMasterClient& GetClient(const util::cert::CertConfig& certs) {
  static auto* impls = new Impls(ProcessImpls());
  static auto* dispatcher = new Dispatcher(Rows(), *impls);
  static auto* pool = new util::queue::WorkerPool(kMaxRPCThreads, kCommandThreadIdle, "master_command");
  static auto* client = new DefaultMasterClient(ClientDeps{
      .certs = &certs,
      .device_ids = [] { return proto::socket::connection::GetConnectionHandler().GetDeviceIDList(); },
      .dev_mgr = &proto::device::GetManager(),
      .dispatcher = dispatcher,
      .pool = pool,
  });
  return *client;
}

}  // namespace gateway::master
