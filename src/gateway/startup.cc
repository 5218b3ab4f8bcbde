#include "gateway/startup.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <grpc/support/log.h>

#include <grpcpp/resource_quota.h>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "gateway/device_link.h"
#include "gateway/master/client.h"
#include "gateway/master/dispatch.h"
#include "gateway/service/service.h"
#include "gateway/tls.h"
#include "proto/socket/io/io_pool.h"
#include "proto/socket/udp/udp.h"
#include "util/crypto/deployment_keys.h"
#include "util/err/error.h"
#include "gateway/err/multi.h"
#include "util/err/os_error.h"
#include "util/log/log.h"
#include "util/mem/idle_trim.h"
#include "util/queue/thread_name.h"

namespace gateway {

namespace {

using util::log::ErrorLogger;

// gRPC's own diagnostics go through the gateway's logger (debug level)
// instead of straight to standard error in another line format.
void RouteGrpcLogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    gpr_set_log_function([](gpr_log_func_args* args) {
      util::log::DebugLogger.Printf("grpc: %s", args->message != nullptr ? args->message : "");
    });
  });
}

// Why the gRPC port cannot be listened on: the error of binding it ourselves.
absl::Status ListenError(int port) {
  std::string reason = "cannot listen";
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd >= 0) {
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      reason = absl::StrCat("bind: ", util::err::ErrnoText(errno));
    }
    ::close(fd);
  }
  return util::err::Error(absl::StrFormat("listen tcp :%d: %s", port, reason));
}

// What to do about server credentials that cannot be loaded, named so that
// it can be done word for word: new certificates cure missing files, and a
// new server pair signed by the CA one that does not parse or match; other
// faults name the files and what to change. The Cert service cannot help a
// gateway that does not start.
std::string CertificateAdvice(const absl::Status& fault, const config::GatewayConfig& config,
                              const Options& options) {
  const std::string files =
      absl::StrCat(config.Cert.Path(config.Cert.ServerCert), " and ", config.Cert.Path(config.Cert.ServerKey));
  switch (fault.code()) {
    case absl::StatusCode::kNotFound:
      return absl::StrCat(
          "You have to create or import certificates first. To create new self-signed certificates, run ",
          CommandWithOption(options, "-c"));
    case absl::StatusCode::kPermissionDenied:
      return absl::StrCat("Let the gateway's user read ", files, " and search their directory");
    case absl::StatusCode::kInvalidArgument:
      return absl::StrCat("Put a matching certificate and key in PEM form (an unencrypted key) in ", files,
                          ", or sign a new pair with the CA: run ", CommandWithOption(options, "-cs"));
    case absl::StatusCode::kFailedPrecondition:
      return absl::StrCat("Name the certificate files in the cert section of ", options.config_file,
                          " (server_cert, server_key, ca_cert, ca_key)");
    default:
      return absl::StrCat("Check ", files, " and their directory");
  }
}

// Step 2: the device listeners, then the UDP socket (whose failure is not
// fatal). `udp_opened` tells whether the UDP socket is open afterwards.
absl::Status startDeviceServer(const config::GatewayConfig& config, const StartupDeps& deps,
                               bool& udp_opened) {
  udp_opened = false;
  if (deps.device_server != nullptr) {
    absl::StatusOr<DevicePorts> ports =
        deps.device_server->Start(config.DeviceServer.Port, config.DeviceServer.SSLPort);
    if (!ports.ok()) {
      ErrorLogger.Printf("Cannot start the device server: %s\n", util::fmt::V(ports.status()));
      return ports.status();
    }
    // Port 0 in the configuration picks any free port: name the one taken.
    util::log::InfoLogger.Printf("Listening for devices on TCP port %d and TLS port %d", ports->tcp, ports->tls);
  }
  if (deps.udp != nullptr) {
    absl::Status st = deps.udp->InitUDP(config.DeviceServer.IP, proto::socket::udp::kGatewayUDPPort);
    if (!st.ok()) {
      ErrorLogger.Printf("Cannot start udp server: %s", util::fmt::V(st));
    } else {
      udp_opened = true;
    }
  }
  return absl::OkStatus();
}

// Step 3: listens on every interface at rpc_server.port with TLS and the
// configured maximum received message size, every service registered. gRPC
// opens the listener when the server starts, so this also starts serving.
absl::StatusOr<std::unique_ptr<RunningGateway>> startGRPCServer(
    config::GatewayConfig& config, std::shared_ptr<grpc::ServerCredentials> creds) {
  RouteGrpcLogs();
  const int port = config.GRPCServer.Port;
  grpc::ServerBuilder builder;
  int selected_port = 0;
  builder.AddListeningPort(absl::StrCat("[::]:", port), std::move(creds), &selected_port);
  builder.SetMaxReceiveMessageSize(config.GRPCServer.MaxRecvSizeOrDefault());
  gateway::err::SetMaxErrorDetails(static_cast<size_t>(std::max(config.GRPCServer.MaxErrorDetails, 0)));
  // A port held by another process must fail, not be shared.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  grpc::ResourceQuota quota("gateway_rpc");
  quota.SetMaxThreads(kMaxRPCThreads);
  builder.SetResourceQuota(quota);
  service::Init(builder, config);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (server == nullptr || selected_port == 0) {
    absl::Status err = ListenError(port);
    ErrorLogger.Printf("Cannot start the GRPC server: %s\n", util::fmt::V(err));
    return err;
  }
  util::log::InfoLogger.Printf("Listening for gRPC on port %d", selected_port);
  return std::make_unique<RunningGateway>(std::move(server), selected_port);
}

// Step 4: -g wins over the configuration's master gateway.
void startGRPCClient(const std::string& master_address, const config::GatewayConfig& config,
                     MasterClient* master) {
  std::string address = master_address;
  if (address.empty() && config.MasterGateway.Use) {
    address = absl::StrCat(config.MasterGateway.IP, ":", config.MasterGateway.Port);
  }
  if (address.empty()) {
    return;
  }
  if (master == nullptr) {
    util::log::WarningLogger.Printf("The master gateway link is not available: %s", address);
    return;
  }
  const int max_recv_size = config.GRPCServer.MaxRecvSizeOrDefault();
  std::thread([master, address, max_recv_size] {
    util::queue::NameThisThread("master_link");
    master->Run(address, max_recv_size);
  }).detach();
}

}  // namespace

StartupDeps DefaultStartupDeps(const config::GatewayConfig& config) {
  StartupDeps deps;
  deps.device_server = &GetLinkDeviceServer();
  deps.udp = &proto::socket::udp::GetUDPHandler();
  deps.master = &master::GetClient(config.Cert);
  return deps;
}

absl::Status CheckMasterTable() {
  std::vector<std::string> services;
  for (const service::ServiceRow& row : service::Services()) {
    services.emplace_back(row.name);
  }
  return master::CheckTable(master::Rows(), services, kMasterEntries);
}

absl::StatusOr<std::unique_ptr<RunningGateway>> StartGateway(config::GatewayConfig& config, const Options& options,
                                                             const StartupDeps& deps) {
  // Before anything listens: a listener must never open on a port that
  // nobody configured (70000 taken modulo 65536).
  if (absl::Status st = config::CheckPorts(config, options.master_address); !st.ok()) {
    ErrorLogger.Printf("%s", util::fmt::V(st));
    return st;
  }
  if (absl::Status st = CheckMasterTable(); !st.ok()) {
    ErrorLogger.Printf("%s", util::fmt::V(st));
    return st;
  }
  absl::StatusOr<std::shared_ptr<grpc::ServerCredentials>> creds = LoadServerCredentials(config.Cert);
  if (!creds.ok()) {
    ErrorLogger.Printf("Cannot get the certificates for the gateway: %s", util::fmt::V(creds.status()));
    ErrorLogger.Printf("%s", CertificateAdvice(creds.status(), config, options));
    return creds.status();
  }

  // The PIN-hash and default communication keys live in owner-only files
  // beside the certificates; devices cannot be served without them.
  if (absl::Status st = util::crypto::LoadDeploymentKeys(config.Cert); !st.ok()) {
    ErrorLogger.Printf("Cannot load the deployment keys: %s", util::fmt::V(st));
    return st;
  }

  bool udp_opened = false;
  if (absl::Status st = startDeviceServer(config, deps, udp_opened); !st.ok()) {
    ErrorLogger.Printf("Cannot start the device server: %s", util::fmt::V(st));
    ErrorLogger.Printf(
        "Please check if the port or ssl_port of device_server is already used by other "
        "applications");
    return st;
  }

  absl::StatusOr<std::unique_ptr<RunningGateway>> gateway = startGRPCServer(config, *std::move(creds));
  if (!gateway.ok()) {
    ErrorLogger.Printf("Cannot start the GRPC server: %s", util::fmt::V(gateway.status()));
    ErrorLogger.Printf("Please check if the port of rpc_server is already used by other applications");
    if (udp_opened) {
      deps.udp->CloseUDP();
    }
    if (deps.device_server != nullptr) {
      deps.device_server->Stop();
    }
    return gateway.status();
  }

  startGRPCClient(options.master_address, config, deps.master);
  return gateway;
}

int StartServices(config::GatewayConfig& config, const Options& options) {
  absl::StatusOr<std::unique_ptr<RunningGateway>> gateway;
  {
    // A failed start always says why on standard error, also when the log
    // level switches errors off or the log goes to a file.
    util::log::ErrorCapture capture;
    gateway = StartGateway(config, options, DefaultStartupDeps(config));
    if (!gateway.ok()) {
      capture.TellWhy("Cannot start the gateway", gateway.status(), std::cerr);
      return 1;
    }
  }
  // Bursts of large calls, and devices that come and go, leave the heaps
  // holding far more free memory than anything uses: handed back once the
  // gateway is quiet, the device I/O threads' heaps included.
  util::mem::IdleTrimmer trimmer(util::mem::IdleTrimmer::kDefaultIdle, [] {
    util::mem::TrimFreedMemory([](const std::function<void()>& task) {
      proto::socket::io::GetIoPool().RunOnEach(task, std::chrono::seconds(1));
    });
  });
  (*gateway)->Wait();
  return 0;
}

}  // namespace gateway
