/*
 * Builds and removes a pair of network namespaces by running the `ip` command through the shell,
 * and moves a thread into a namespace through its file under /run/netns. Create sets each created
 * flag as soon as its `ip netns add` succeeds. Delete runs after any failed step and again from
 * the destructor, removes only namespaces whose flag is set and clears it, so running it twice
 * does nothing more.
 */
#include "support/net/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace test_support::net {

namespace {

// Runs a fixed command line (built only from our own names and addresses)
// and tells whether it succeeded. Output is discarded.
bool Run(const std::string& command) {
  // std::system gives -1 when no shell could be run and otherwise a wait status; only a normal
  // exit with code 0 counts as success, so a kill by signal is a failure.
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::atomic<int> counter{0};

}  // namespace

NetnsPair::NetnsPair() {
  // The pid keeps names apart between test processes and the counter keeps them apart within one:
  // pid 4321 gives gwtest-a-4321-0, then gwtest-a-4321-1.
  std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  a_ = "gwtest-a-" + suffix;
  b_ = "gwtest-b-" + suffix;
}

NetnsPair::~NetnsPair() { Delete(); }

void NetnsPair::Delete() {
  if (created_a_) {
    Run("ip netns del " + a_);
    created_a_ = false;
  }
  if (created_b_) {
    Run("ip netns del " + b_);
    created_b_ = false;
  }
}

bool NetnsPair::Create(const std::string& a_address, const std::string& b_address, std::string& why) {
  auto step = [&](const std::string& command) {
    if (!Run(command)) {
      why = "`" + command + "` failed";
      return false;
    }
    return true;
  };
  created_a_ = step("ip netns add " + a_);
  if (!created_a_) {
    return false;
  }
  created_b_ = step("ip netns add " + b_);
  // The && chain stops at the first failing step, leaving `why` naming that command; veth1 is
  // created directly inside B.
  bool ok = created_b_ &&
            step("ip -n " + a_ + " link add veth0 type veth peer name veth1 netns " + b_) &&
            step("ip -n " + a_ + " addr add " + a_address + " dev veth0") &&
            step("ip -n " + b_ + " addr add " + b_address + " dev veth1") &&
            step("ip -n " + a_ + " link set veth0 up") && step("ip -n " + b_ + " link set veth1 up") &&
            step("ip -n " + a_ + " route add default dev veth0") &&
            step("ip -n " + b_ + " route add default dev veth1");
  if (!ok) {
    Delete();
  }
  return ok;
}

bool EnterNetns(const std::string& name, std::string& why) {
  std::string path = "/run/netns/" + name;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  int rc = ::setns(fd, CLONE_NEWNET);
  // errno is saved before close, which may overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0) {
    why = std::string("setns: ") + std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace test_support::net
