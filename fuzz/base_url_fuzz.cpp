// The provider base-URL parser over any text: std::invalid_argument or a URL whose parts keep
// their promises (a host, a decimal port, a prefix of visible ASCII that starts with "/" and does
// not end with one, plain http only to a loopback host). Never a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "host/providers/base_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace http = orvane::model_http;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)http::is_loopback_host(text);
  try {
    const http::BaseUrl url = http::parse_base_url(text);
    if (url.host.empty() || url.port.empty()) std::abort();
    for (const char c : url.port)
      if (c < '0' || c > '9') std::abort();
    const std::string_view prefix = url.path_prefix;
    if (!prefix.empty() && (prefix.front() != '/' || prefix.back() == '/')) std::abort();
    // The prefix goes into request lines as it is.
    for (const char c : prefix)
      if (c <= ' ' || c >= '\x7f') std::abort();
    if (!url.tls && !http::is_loopback_host(url.host)) std::abort();
    (void)url.host_header();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
