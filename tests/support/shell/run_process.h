#pragma once

// Runs a program to its end with given arguments, standard input, working
// directory and environment, and collects its outputs and exit status.

#include <string>
#include <vector>

namespace support::shell {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct ProcessSpec {
  std::string binary;
  std::vector<std::string> args;  // without the program name
  std::string input;              // written to standard input, which is then closed
  std::string cwd;                // empty: the current directory
  std::vector<std::string> env;   // "NAME=value" entries; the whole environment
};

ProcessResult RunProcess(const ProcessSpec& proc);

// The user that Unprivileged runs a program as when the tests run as root.
inline constexpr int kUnprivilegedUid = 65534;

// `proc` run so that file permissions hold for it: unchanged for an ordinary
// user; for root (who may write anywhere), through setpriv as the user and
// group kUnprivilegedUid without supplementary groups or capabilities. The
// files it must reach then have to be readable by others, or handed over
// with GiveToUnprivileged.
ProcessSpec Unprivileged(ProcessSpec proc);

// When the tests run as root, makes kUnprivilegedUid the owner of `path` and
// everything below it; otherwise does nothing.
void GiveToUnprivileged(const std::string& path);

// A program left running (a server), its standard output and error going to
// `log_file`. The destructor kills it (SIGKILL) and waits for it.
class RunningProcess {
 public:
  RunningProcess(const ProcessSpec& proc, const std::string& log_file);
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  int pid() const { return pid_; }
  // Whether it still runs.
  bool Alive();

 private:
  int pid_ = -1;
  bool reaped_ = false;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to path()/name and returns that path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace support::shell
