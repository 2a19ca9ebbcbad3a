#pragma once
// Finding one of a few bytes in a byte string, 16 bytes at a time where the processor allows.
// Pure and thread-safe.

#include <cstddef>
#include <string_view>

namespace orvane::text {

// The position of the first byte at or after `from` that equals `a`, `b` or `c`, or npos
// (also when `from` is past the end).
std::size_t find_any_of(std::string_view bytes, std::size_t from, char a, char b, char c);

}  // namespace orvane::text
