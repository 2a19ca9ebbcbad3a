#pragma once
// The one way a failed system call becomes an exception in this code base.
//
// std::system_error in the generic category, so that callers compare its code with std::errc
// and show the operating system's message. Nothing here reads or changes `errno`: callers pass
// the number (usually `errno` right after the failing call).

#include <string>

namespace orvane::posix {

// Throws std::system_error(error, std::generic_category()).
[[noreturn]] void throw_errno(int error);

// The same, with `context` (for example a path) before the operating system's message.
[[noreturn]] void throw_errno(int error, const std::string& context);

}  // namespace orvane::posix
