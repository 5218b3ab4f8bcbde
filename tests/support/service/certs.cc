/*
 * Test helpers for temporary directories, shell commands, certificates, TLS channels, ports and
 * log capture. MakeTestCertificates runs the OpenSSL command line through RunCommand, but it does
 * so inside CopyMadeOnce. That keeps one made directory per key and day under TEST_FILE_CACHE and
 * copies its files into the test's directory, so each key's commands run once a day across test
 * processes. LogCapture points the log output at an in-memory sink for as long as it lives.
 */
#include "support/service/certs.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"

namespace test_support::service {

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in tmpl's own buffer, so tmpl then holds the created path; on
  // failure the test is marked failed and path_ keeps the template text.
  std::string tmpl = (std::filesystem::temp_directory_path() / "gwtest.XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int RunCommand(const std::string& command, std::string* output) {
  // The subshell lets the command be compound, and 2>&1 folds its standard error into what is
  // read.
  FILE* pipe = ::popen(("( " + command + " ) 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return -1;
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) {
    out.append(buf, n);
  }
  const int status = ::pclose(pipe);
  if (output != nullptr) {
    *output = out;
  }
  // The exit code is returned only for a normal exit; a kill by signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFileOrDie(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

void CopyMadeOnce(const std::string& dir, const std::string& key,
                  const std::function<void(const std::string& into)>& make) {
  namespace fs = std::filesystem;
  // A day's own entry: certificates made today are valid for two days.
  const auto days = std::chrono::duration_cast<std::chrono::hours>(
                        std::chrono::system_clock::now().time_since_epoch()).count() / 24;
  const fs::path base = TEST_FILE_CACHE;
  // Hashing the key gives a short file name for any command text, and the day number at the end
  // means each new day starts a new entry: a key hashing to 1a2b on day N uses 1a2b-N.
  const fs::path made = base / absl::StrCat(absl::Hex(std::hash<std::string>{}(key)), "-", days);
  std::error_code ec;
  if (!fs::is_directory(made, ec)) {
    fs::create_directories(base, ec);
    std::string making = (base / "making.XXXXXX").string();
    // An ASSERT in a void function returns from it, so nothing is made or copied after a failed
    // mkdtemp.
    ASSERT_NE(::mkdtemp(making.data()), nullptr) << making;
    make(making);
    // An ASSERT inside `make` returns only from the lambda. HasFatalFailure notices it, and the
    // half-made directory is removed rather than published as an entry.
    if (testing::Test::HasFatalFailure()) {
      fs::remove_all(making, ec);
      return;
    }
    // Complete entries appear at once; when another test process was
    // first, its entry stays and this one goes.
    if (::rename(making.c_str(), made.c_str()) != 0) {
      fs::remove_all(making, ec);
    }
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(made)) {
    fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << entry.path() << ": " << ec.message();
  }
}

void MakeTestCertificates(const std::string& dir) {
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca_key.pem -out ca.crt -days 2 "
      "-subj '/CN=Test CA' -addext 'basicConstraints=critical,CA:TRUE' "
      "-addext 'keyUsage=digitalSignature,keyCertSign' && "
      "openssl req -newkey rsa:2048 -nodes -keyout server_key.pem -out server.csr "
      "-subj '/CN=localhost' && "
      "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca_key.pem -CAcreateserial "
      "-out server.crt -days 2 -extfile server.ext";
  // The extension text is part of the key along with the commands, so a change to either makes a
  // fresh entry.
  const std::string ext = "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  CopyMadeOnce(dir, ext + cmd, [&](const std::string& into) {
    WriteFile(into + "/server.ext", ext);
    std::string output;
    // The commands run inside the making directory, so their relative output names land there. The
    // csr, the ext file and the serial file that -CAcreateserial writes are copied along with the
    // certificates.
    ASSERT_EQ(RunCommand("cd '" + into + "' && " + cmd, &output), 0) << output;
  });
}

std::shared_ptr<grpc::Channel> TlsChannel(int port, const std::string& ca_pem, int max_recv_size,
                                          int max_metadata_size) {
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = ca_pem;
  grpc::ChannelArguments args;
  // The connection goes to the IP address, while the name check uses "localhost", the name the
  // server certificate carries.
  args.SetSslTargetNameOverride("localhost");
  if (max_recv_size >= 0) {
    args.SetMaxReceiveMessageSize(max_recv_size);
  }
  // -1 removes gRPC's limit on outgoing message size.
  args.SetMaxSendMessageSize(-1);
  if (max_metadata_size >= 0) {
    args.SetInt(GRPC_ARG_MAX_METADATA_SIZE, max_metadata_size);
  }
  return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port),
                                   grpc::SslCredentials(options), args);
}

// Binding to port 0 lets the kernel choose a port, and getsockname reads that choice back; the
// socket is closed before return, so nothing holds the port.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

HeldPort::HeldPort() : fd_(::socket(AF_INET6, SOCK_STREAM, 0)) {
  // With IPV6_V6ONLY off, the single IPv6 socket also takes the port for IPv4 through mapped
  // addresses.
  int off = 0;
  ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_any;
  // Listening is what holds the port the way a server would; if bind or listen fails, port_ stays
  // 0.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd_, 1) == 0) {
    socklen_t len = sizeof(addr);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin6_port);
  }
}

HeldPort::~HeldPort() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

class LogCapture::Sink : public util::log::Writer {
 public:
  // The mutex orders lines written from different threads against each other and against Lines.
  absl::Status Write(std::string_view line) override {
    absl::MutexLock lock(&mu_);
    lines_.emplace_back(line);
    return absl::OkStatus();
  }
  std::vector<std::string> Lines() const {
    absl::MutexLock lock(&mu_);
    // Returns a copy, so callers can walk the lines without holding the lock while logging goes
    // on.
    return lines_;
  }

 private:
  mutable absl::Mutex mu_;
  std::vector<std::string> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { util::log::SetOutputForTest(sink_); }

LogCapture::~LogCapture() { util::log::SetOutputForTest(nullptr); }

std::vector<std::string> LogCapture::Lines() const { return sink_->Lines(); }

bool LogCapture::Contains(const std::string& text) const {
  for (const std::string& line : Lines()) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace test_support::service
