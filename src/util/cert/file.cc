/*
 * Stores certificate and key files so that a reader sees either the whole old set or the whole new
 * one. ReplaceFiles stages every file as a hidden temporary beside its target, then renames them
 * in order, keeping a hard-link backup of each replaced regular file. On failure it rolls back in
 * reverse, and in every case it unlinks the leftovers.
 */
#include "util/cert/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/conv/path.h"
#include "util/err/error.h"
#include "util/err/os_error.h"
#include "util/fs/fs.h"
#include "util/log/log.h"

namespace util::cert {
namespace {

// "a.pem" gives ".", "/a.pem" gives "/", "cert/a.pem" gives "cert", so the temporary file lies in
// the target's own directory.
std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

absl::Status WriteAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    // write may take only part of the content, so the loop retries until all is written, then
    // fsyncs before any rename can publish the file.
    const ssize_t n = write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return err::OsError("write", path, errno);
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return fsync(fd) == 0 ? absl::OkStatus() : err::OsError("write", path, errno);
}

// One file being replaced: its temporary copy and, once it has been renamed
// into place, how to undo that.
struct Staged {
  const FileWrite* file = nullptr;
  std::string temp;    // the new content, not yet in place ("" once renamed)
  std::string backup;  // a hard link to the previous content, if any
  bool existed = false;
};

absl::Status Stage(const FileWrite& file, Staged& staged) {
  staged.file = &file;
  // For "cert/server.crt" the pattern is "cert/.server.crt.tmpXXXXXX"; mkstemp rewrites the X's in
  // place, which is why the buffer is kept as the name.
  std::string pattern = DirOf(file.path) + "/." + BaseOf(file.path) + ".tmpXXXXXX";
  // mkstemp creates the file for the owner only; the final mode is set
  // before any byte is written, so a key is never readable by others.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    return err::OsError("open", file.path, errno);
  }
  staged.temp = pattern;
  absl::Status s =
      fchmod(fd, file.mode) == 0 ? WriteAll(fd, file.content, file.path) : err::OsError("chmod", file.path, errno);
  if (close(fd) != 0 && s.ok()) {
    s = err::OsError("close", file.path, errno);
  }
  return s;
}

// Renames the temporary file over the target, keeping a link to the old
// content so that a later failure of the same unit can restore it.
absl::Status Commit(Staged& staged) {
  const std::string& path = staged.file->path;
  struct stat st {};
  staged.existed = lstat(path.c_str(), &st) == 0;
  // lstat does not follow a symlink, so only an existing regular file gets a backup; a failed link
  // simply leaves none.
  if (staged.existed && S_ISREG(st.st_mode)) {
    std::string backup = staged.temp;
    backup.replace(backup.size() - 9, 3, "bak");  // ".tmpXXXXXX" -> ".bakXXXXXX"
    if (link(path.c_str(), backup.c_str()) == 0) {
      staged.backup = backup;
    }
  }
  if (rename(staged.temp.c_str(), path.c_str()) != 0) {
    return err::OsError("rename", path, errno);
  }
  staged.temp.clear();
  return absl::OkStatus();
}

void Undo(const Staged& staged) {
  const std::string& path = staged.file->path;
  // The old content comes back through its backup; without one, a path that did not exist is
  // removed, and any other path keeps the new content. Errors are ignored.
  if (!staged.backup.empty()) {
    rename(staged.backup.c_str(), path.c_str());
  } else if (!staged.existed) {
    unlink(path.c_str());
  }
}

void SyncDir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

std::string CertPath(std::string_view dir, std::string_view file) {
  if (dir.empty()) {
    return std::string(file);
  }
  return conv::CleanPath(std::string(dir) + "/" + std::string(file));
}

absl::Status ReplaceFiles(const std::vector<FileWrite>& files) {
  std::vector<Staged> staged(files.size());
  absl::Status status;
  size_t committed = 0;
  // Every file is staged before any rename, so a write failure leaves all targets untouched.
  for (size_t i = 0; i < files.size() && status.ok(); ++i) {
    status = err::Wrap(Stage(files[i], staged[i]), files[i].context);
  }
  for (; status.ok() && committed < files.size(); ++committed) {
    status = err::Wrap(Commit(staged[committed]), files[committed].context);
  }
  if (!status.ok()) {
    // The increment runs after a failing body, so `committed` includes the failed file; its Undo
    // restores the old content over the unchanged target or unlinks a path that does not exist.
    for (size_t i = committed; i-- > 0;) {
      Undo(staged[i]);
    }
  }
  // On success this removes the backups as well; a backup already renamed back by Undo simply
  // fails to unlink.
  for (const Staged& s : staged) {
    for (const std::string& leftover : {s.temp, s.backup}) {
      if (!leftover.empty()) {
        unlink(leftover.c_str());
      }
    }
  }
  if (status.ok()) {
    for (const FileWrite& file : files) {
      SyncDir(DirOf(file.path));
    }
  }
  return status;
}

absl::Status SetCertificate(std::string_view cert, const std::string& cert_path, std::string_view key,
                            const std::string& key_path) {
  std::vector<FileWrite> files = {{cert_path, std::string(cert), kCertFileMode, "Cannot set the certificate"}};
  if (!key_path.empty()) {
    files.push_back({key_path, std::string(key), kKeyFileMode, "Cannot set the key"});
  }
  absl::Status s = ReplaceFiles(files);
  if (!s.ok()) {
    log::ErrorLogger.Println(s);
  }
  return s;
}

absl::StatusOr<CertKeyBytes> GetCertificate(const std::string& cert_path, const std::string& key_path) {
  CertKeyBytes out;
  absl::StatusOr<std::string> cert = fs::ReadWholeFile(cert_path);
  if (!cert.ok()) {
    absl::Status s = err::Wrap(cert.status(), "Cannot read the certificate");
    log::ErrorLogger.Println(s);
    return s;
  }
  out.cert = *std::move(cert);
  if (key_path.empty()) {
    return out;
  }
  absl::StatusOr<std::string> key = fs::ReadWholeFile(key_path);
  if (!key.ok()) {
    absl::Status s = err::Wrap(key.status(), "Cannot read the key");
    log::ErrorLogger.Println(s);
    return s;
  }
  out.key = *std::move(key);
  return out;
}

}  // namespace util::cert
