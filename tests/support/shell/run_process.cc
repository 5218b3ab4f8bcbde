/*
 * Runs child programs for tests with fork and execve. RunProcess feeds a string to the child's
 * stdin, collects stdout and stderr in one poll loop, then waits for the exit code. RunningProcess
 * starts a background child that logs to a file, and kills it on destruction if it was never
 * reaped. Unprivileged and GiveToUnprivileged shift a run and its files to kUnprivilegedUid when
 * the caller is root.
 */
#include "support/shell/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support::shell {
namespace {

// Reads errno for its message, so it must be called right after the failing call.
void Check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }
}

// The program's argument and environment vectors, made before fork (the
// child may not allocate).
class Exec {
 public:
  // args_[0] is the binary, and execve takes it as the program path, so the binary must be a path:
  // execve does not search PATH.
  explicit Exec(const ProcessSpec& proc) : args_{proc.binary}, env_(proc.env) {
    args_.insert(args_.end(), proc.args.begin(), proc.args.end());
    // These pointers point into args_ and env_, which must not change afterwards.
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  // In the child: replaces it with the program.
  void Run() { execve(argv_[0], argv_.data(), envp_.data()); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace

ProcessResult RunProcess(const ProcessSpec& proc) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the program. The dup2 copies on 0 to 2 clear that flag,
  // so the child keeps only its stdio.
  Check(pipe2(in_pipe, O_CLOEXEC) == 0, "pipe");
  Check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  Check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");

  // Everything the child needs is prepared before fork.
  Exec exec(proc);

  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!proc.cwd.empty() && chdir(proc.cwd.c_str()) != 0) {
      _exit(127);
    }
    exec.Run();
    _exit(127);
  }
  // The parent closes the child's ends, so a read returns 0 once every writer of a pipe has closed
  // it.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Feed the input and drain both outputs together so no pipe fills up.
  signal(SIGPIPE, SIG_IGN);
  ProcessResult result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (proc.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[3];
    int n = 0;
    for (int i = 0; i < 2; ++i) p[n++] = {fds[i], POLLIN, 0};
    // poll ignores a negative fd, so finished streams and a closed stdin stay in the array without
    // effect.
    p[n++] = {in_fd, POLLOUT, 0};
    const int ready = poll(p, n, 30000);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // ready is 0 after 30 s with nothing ready, or negative on a poll error. Either one kills the
    // child, and the code below still closes the pipes and reaps it.
    if (ready <= 0) {
      kill(pid, SIGKILL);  // a hung child fails the test instead of hanging it
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        const ssize_t r = read(fds[i], buf, sizeof(buf));
        if (r > 0) {
          sinks[i]->append(buf, static_cast<size_t>(r));
        } else if (r == 0 || errno != EINTR) {
          close(fds[i]);
          fds[i] = -1;
        }
      }
    }
    if (in_fd >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = write(in_fd, proc.input.data() + written, proc.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      // A write error, such as EPIPE after the child closed stdin (SIGPIPE is ignored), drops the
      // rest of the input.
      if (w < 0 || written == proc.input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal, including the time-out kill above, gives -1; a failed chdir or
  // exec gives 127.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gwtest-XXXXXX").string();
  Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::string path = File(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

RunningProcess::RunningProcess(const ProcessSpec& proc, const std::string& log_file) {
  Exec exec(proc);
  const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(log >= 0, "open");
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(log, 1);
    dup2(log, 2);
    if (!proc.cwd.empty() && chdir(proc.cwd.c_str()) != 0) {
      _exit(127);
    }
    exec.Run();
    _exit(127);
  }
  close(log);
  pid_ = pid;
}

RunningProcess::~RunningProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool RunningProcess::Alive() {
  if (pid_ <= 0 || reaped_) {
    return false;
  }
  int status = 0;
  // Once the child is reaped its pid may be reused, so reaped_ stops the destructor from killing
  // it.
  reaped_ = waitpid(pid_, &status, WNOHANG) == pid_;
  return !reaped_;
}

ProcessSpec Unprivileged(ProcessSpec proc) {
  if (::geteuid() != 0) {
    return proc;
  }
  const std::string id = std::to_string(kUnprivilegedUid);
  // setpriv sets the real and effective user and group ids to kUnprivilegedUid, clears
  // supplementary groups and inheritable capabilities, then runs the original binary with its
  // arguments.
  std::vector<std::string> args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--inh-caps=-all",
                                   proc.binary};
  args.insert(args.end(), proc.args.begin(), proc.args.end());
  proc.binary = "/usr/bin/setpriv";
  proc.args = std::move(args);
  return proc;
}

void GiveToUnprivileged(const std::string& path) {
  if (::geteuid() != 0) {
    return;
  }
  std::error_code ignored;
  auto give = [](const std::filesystem::path& p) {
    (void)::lchown(p.c_str(), kUnprivilegedUid, kUnprivilegedUid);
  };
  give(path);
  // Errors are ignored: with an error code the iterator just ends, and give discards lchown
  // failures. lchown changes a symlink itself, not its target.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    give(entry.path());
  }
}

}  // namespace support::shell
