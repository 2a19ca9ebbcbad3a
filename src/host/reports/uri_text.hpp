#pragma once
// Paths written into links and URIs.
//
// Pure and thread-safe.

#include <string>
#include <string_view>

namespace orvane::reports {

// `path` (relative, with "/") as a URI path: every byte other than an ASCII letter or digit and
// "-", ".", "_", "~", "/" written as %XX (upper-case), so spaces, "#", "%", "(" and the bytes of
// non-ASCII characters are encoded. Example: "src/a b#1.py" gives "src/a%20b%231.py".
std::string uri_path(std::string_view path);

// Appends uri_path(path) to `out`.
void append_uri_path(std::string& out, std::string_view path);

}  // namespace orvane::reports
