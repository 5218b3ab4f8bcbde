/*
 * Resolves configuration-relative paths by text alone, with no symlinks followed. CleanPath splits
 * on "/" and rebuilds the path from a stack of parts. ChangeToAbsolutePath takes the config file's
 * directory as the base, making it absolute against getcwd first when needed, then joins and
 * cleans.
 */
#include "util/conv/path.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

namespace util::conv {
namespace {

// Everything up to the last separator, cleaned.
std::string DirOf(std::string_view path) {
  // Keeping the slash and cleaning drops the file name: "/etc/app/c.yaml" gives "/etc/app", and
  // "c.yaml" gives CleanPath("") = ".".
  const auto slash = path.rfind('/');
  return CleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string WorkingDirectory() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means the buffer was too small, so it doubles from 4096. It gives up once the size
    // passes 1 MiB, so 2 MiB is the last size tried.
    if (errno != ERANGE || buf.size() > (1u << 20)) {
      return "";
    }
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // Using <= handles the piece after the last slash; a trailing slash yields an empty piece that
  // is skipped.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      // A ".." removes the part before it. At the root it is dropped ("/../a" gives "/a"). A
      // relative path keeps leading ones ("../../a" stays).
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += '/';
    }
    out.append(parts[i].data(), parts[i].size());
  }
  // A rooted result is never empty, so only a relative path can become ".".
  return out.empty() ? "." : out;
}

std::string ChangeToAbsolutePath(std::string_view config_path, std::string_view p) {
  if (!p.empty() && p.front() == '/') {
    return std::string(p);
  }
  std::string base;
  if (!config_path.empty() && config_path.front() == '/') {
    base = DirOf(config_path);
  } else {
    // When the working directory cannot be found the path stays relative to it.
    const std::string cwd = WorkingDirectory();
    // A relative config path is joined to the working directory before its directory is taken.
    const std::string abs = cwd.empty() ? std::string(config_path) : cwd + "/" + std::string(config_path);
    base = DirOf(CleanPath(abs));
  }
  if (p.empty()) {
    return base;
  }
  return CleanPath(base + "/" + std::string(p));
}

}  // namespace util::conv
