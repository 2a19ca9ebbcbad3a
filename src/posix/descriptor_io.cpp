/*
 * Reads from and writes to a descriptor the caller owns. Every loop retries a call interrupted by
 * EINTR and turns any other error into an exception through throw_errno. read_all builds on
 * read_all_into, which grows a reusable buffer by doubling it. read_bounded grows its buffer in
 * steps and stops early at `limit` or when the caller's predicate accepts the latest piece.
 */
#include "posix/descriptor_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "posix/errors.hpp"

namespace orvane::posix {

std::size_t read_all_into(int fd, std::size_t size_hint, std::string& buffer) {
  // One byte more than the hint, so that a file read whole ends on a zero-length read without
  // growing the buffer.
  const std::size_t wanted = size_hint + 1 < 4096 ? 4096 : size_hint + 1;
  // The buffer is never shrunk, so a larger buffer left by an earlier call is reused as it is.
  if (buffer.size() < wanted) buffer.resize(wanted);
  std::size_t used = 0;
  while (true) {
    // Doubling only when full: a 5000-byte hint gives 5001 bytes, then 10002 if the file proved
    // longer.
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    if (got == 0) return used;
    used += static_cast<std::size_t>(got);
  }
}

std::size_t read_bounded(int fd, std::size_t limit, std::string& buffer,
                         const std::function<bool(std::string_view)>& enough) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::size_t used = 0;
  while (used < limit) {
    // Each read asks for the larger of bytes held and 64 KiB, capped by what remains: a 200 KiB
    // limit reads 64, 64, then 72 KiB.
    const std::size_t want = std::min(limit - used, std::max(used, kPiece));
    if (buffer.size() < used + want) buffer.resize(used + want);
    const ssize_t got = ::read(fd, buffer.data() + used, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    if (got == 0) break;
    // Covers only this read's bytes, so `enough` never sees earlier pieces.
    const std::string_view piece(buffer.data() + used, static_cast<std::size_t>(got));
    used += piece.size();
    if (enough && enough(piece)) break;
  }
  return used;
}

std::string read_all(int fd, std::size_t size_hint) {
  std::string bytes;
  // Cuts off the unused tail of the buffer, leaving exactly the bytes read.
  bytes.resize(read_all_into(fd, size_hint, bytes));
  return bytes;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    // A short write keeps the rest for the next pass of the loop.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace orvane::posix
