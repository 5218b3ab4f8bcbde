#pragma once

// Paths named in the configuration file are taken relative to that file.

#include <string>
#include <string_view>

namespace util::conv {

// Returns `p` unchanged when it begins with "/"; otherwise joins it to the
// directory of `config_path` (made absolute against the working directory
// first when it is relative) and returns the clean form: repeated separators
// collapsed, "." removed, ".." resolved, no trailing separator. Only a leading
// "/" counts as absolute. An empty `p` yields the directory itself.
std::string ChangeToAbsolutePath(std::string_view config_path, std::string_view p);

// The lexical clean form of a "/"-separated path ("." for an empty result of
// a relative path, "/" for the root).
std::string CleanPath(std::string_view path);

}  // namespace util::conv
