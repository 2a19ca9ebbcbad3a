#pragma once
// What kind of entry a name is beneath an open directory, without following a link.
// Never throws: an entry that cannot be examined is reported as not being that kind.

#include <string>

namespace orvane::posix {

// True when `name` in the directory open as `directory` is itself a symbolic link.
bool is_symlink_at(int directory, const std::string& name);

}  // namespace orvane::posix
