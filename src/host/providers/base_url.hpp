#pragma once
// Where a model provider sends its requests: the parsed base URL.
//
// parse_base_url accepts "https://host[:port][/prefix]" and, for loopback hosts only (localhost,
// 127.0.0.0/8, ::1), "http://". The prefix is the API root under which the provider's own paths
// live (a proxy's, or a server's "/v1"). Throws std::invalid_argument naming `base_url` for
// anything else (user info, query, fragment, bad port, unknown scheme, plain http to a remote
// host, a path with a space, a control character or a byte that is not ASCII). Pure.

#include <string>
#include <string_view>

namespace orvane::model_http {

struct BaseUrl {
  bool tls = true;
  // Without the brackets of an IPv6 literal.
  std::string host;
  std::string port;  // decimal, without leading zeros
  // Empty, or starts with "/" and has no trailing "/".
  std::string path_prefix;

  // The value of the Host header: the host, bracketed when IPv6, with the port when it is not
  // the scheme's default.
  std::string host_header() const;
};

BaseUrl parse_base_url(std::string_view url);

bool is_loopback_host(std::string_view host);

}  // namespace orvane::model_http
