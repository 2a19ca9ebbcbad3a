/*
 * Reads whole files through POSIX descriptors: each reader opens the file, checks it with fstat
 * and refuses a directory with EISDIR before reading. read_file_bytes_into fills a caller's
 * reusable buffer, and read_file_bytes and read_text_file build on it. read_source_text_file adds
 * the regular-file and size checks for untrusted trees.
 */
#include "text/read_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "posix/descriptor_io.hpp"
#include "posix/errors.hpp"
#include "posix/unique_fd.hpp"

namespace orvane::text {

std::string_view read_file_bytes_into(const std::string& path, std::string& buffer) {
  const posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) posix::throw_errno(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) posix::throw_errno(errno);
  if (S_ISDIR(info.st_mode)) posix::throw_errno(EISDIR);
  // Regular files report their size; pipes and special files are read until the end.
  const std::size_t size_hint = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  const std::size_t size = posix::read_all_into(file.get(), size_hint, buffer);
  return std::string_view(buffer.data(), size);
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::string bytes;
  // Only as many bytes as the view counts are the file, so the string is cut to the view's length.
  bytes.resize(read_file_bytes_into(path.native(), bytes).size());
  return bytes;
}

std::string read_text_file(const std::filesystem::path& path, InvalidUtf8 mode) {
  return decode_text(read_file_bytes(path), mode);
}

std::string read_source_text_file(const std::filesystem::path& path, InvalidUtf8 mode) {
  // O_NONBLOCK keeps the open of a FIFO with no writer from waiting; O_NOCTTY keeps a terminal
  // from becoming the controlling terminal.
  const posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) posix::throw_errno(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) posix::throw_errno(errno);
  if (S_ISDIR(info.st_mode)) posix::throw_errno(EISDIR);
  if (!S_ISREG(info.st_mode)) throw std::runtime_error("not a regular file");
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > kMaxSourceFileBytes) posix::throw_errno(EFBIG);
  // A size of 0 may be a file of the kernel's that only knows its size once read.
  const std::size_t limit = size > 0 ? size : kMaxSourceFileBytes + 1;
  std::string bytes;
  bytes.resize(posix::read_bounded(file.get(), limit, bytes));
  if (bytes.size() > kMaxSourceFileBytes) posix::throw_errno(EFBIG);
  return decode_text(bytes, mode);
}

}  // namespace orvane::text
