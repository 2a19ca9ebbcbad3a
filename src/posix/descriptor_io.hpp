#pragma once
// Reading everything from, and writing everything to, an open file descriptor.
//
// For callers that open files themselves (for example beneath a directory descriptor) and so
// cannot hand a path to text/read_text.hpp. Both loops retry an interrupted call and block
// until done; a failure throws std::system_error with the operating system's message, and what
// was read or written before it is lost to the caller. The descriptor stays owned by the
// caller and is left open.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::posix {

// The remaining bytes of `fd`; `size_hint` (for example st_size) sizes the first read.
std::string read_all(int fd, std::size_t size_hint);

// Reads the remaining bytes of `fd` to the start of `buffer`, which only grows (so a caller
// reading many files allocates a few times at most), and returns how many were read.
std::size_t read_all_into(int fd, std::size_t size_hint, std::string& buffer);

// Reads `fd` to the start of `buffer` until the end of the file, or until `limit` bytes were
// read, or until `enough` (given each newly read piece) returns true; returns how many were
// read. Memory stays within `limit` plus one read, however large or fast-growing the file.
std::size_t read_bounded(int fd, std::size_t limit, std::string& buffer,
                         const std::function<bool(std::string_view)>& enough = {});

// Writes every byte of `bytes` to `fd`, however many writes that takes.
void write_all(int fd, std::string_view bytes);

}  // namespace orvane::posix
