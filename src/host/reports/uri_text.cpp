/*
 * Percent-encodes a relative path for a URI: uri_path builds a new string through append_uri_path,
 * which copies unreserved bytes and writes every other byte as "%" and two upper-case hex digits.
 */
#include "host/reports/uri_text.hpp"

namespace orvane::reports {
namespace {

bool unreserved(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
         byte == '/';
}

}  // namespace

std::string uri_path(std::string_view path) {
  std::string out;
  append_uri_path(out, path);
  return out;
}

void append_uri_path(std::string& out, std::string_view path) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // The high nibble comes first, so byte 0x20 gives kHex[2] then kHex[0], which is "%20".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
}

}  // namespace orvane::reports
