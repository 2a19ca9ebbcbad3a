/*
 * Examines a name beneath a directory descriptor through fstatat without following links; any
 * failure reads as not a link.
 */
#include "posix/file_kind.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace orvane::posix {

bool is_symlink_at(int directory, const std::string& name) {
  struct stat info {};
  return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(info.st_mode);
}

}  // namespace orvane::posix
