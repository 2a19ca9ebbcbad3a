#pragma once
// The system include directories of the machine's C and C++ compilers, as they report them, so
// that a quoted include of a system header is not taken for a missing file of the project.
//
// Both functions return absolute, normalised directories, each once, in the compilers' order.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::review {

// The directories listed in the verbose output of a compiler's preprocessor (`cc -E -v`):
// the lines between `#include "..." search starts here:` or `#include <...> search starts
// here:` and `End of search list.`, a trailing " (framework directory)" dropped.
std::vector<std::string> include_search_list(std::string_view compiler_output);

// Runs `cc -E -v -x c /dev/null` and `c++ -E -v -x c++ /dev/null` (blocking, a few tens of
// milliseconds each). A compiler that is missing, cannot start or fails lists nothing; never
// throws except std::bad_alloc.
std::vector<std::string> compiler_include_directories();

}  // namespace orvane::review
