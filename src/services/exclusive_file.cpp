/*
 * Creates or removes one named entry relative to a directory that is opened without following a
 * final symbolic link, so `name` is resolved inside that directory. create refuses an existing
 * name, writes every byte and reports a failing close. remove tells whether the entry existed.
 */
#include "services/exclusive_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "posix/descriptor_io.hpp"
#include "posix/errors.hpp"
#include "posix/unique_fd.hpp"

namespace orvane::exclusive_file {
namespace {

posix::UniqueFd checked(int fd) {
  if (fd < 0) posix::throw_errno(errno);
  return posix::UniqueFd(fd);
}

posix::UniqueFd open_directory(const std::string& path) {
  return checked(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

void create(const std::string& directory, const std::string& name, std::string_view content) {
  const posix::UniqueFd parent = open_directory(directory);
  posix::UniqueFd file = checked(::openat(
      parent.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  posix::write_all(file.get(), content);
  file.close_checked();
}

bool remove(const std::string& directory, const std::string& name) {
  const posix::UniqueFd parent = open_directory(directory);
  // With flags 0 only a non-directory entry is unlinked, so a directory under this name raises an
  // error.
  if (::unlinkat(parent.get(), name.c_str(), 0) == 0) return true;
  if (errno == ENOENT) return false;
  posix::throw_errno(errno);
}

}  // namespace orvane::exclusive_file
