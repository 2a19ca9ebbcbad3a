#include "host/providers/service_reply.hpp"

#include <charconv>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace orvane::model_http {

std::string excerpt(std::string_view bytes, std::size_t limit) {
  const auto repaired = text::repair_utf8(bytes, text::InvalidUtf8::replace);
  const auto trimmed = text::trim(repaired);
  std::string cut(text::first_code_points(trimmed, limit));
  if (cut.size() < trimmed.size()) cut += "…";
  return cut;
}

std::optional<std::chrono::milliseconds> retry_after_delay(std::string_view header) {
  header = text::trim(header);
  unsigned seconds = 0;
  const auto [end, failure] =
      std::from_chars(header.data(), header.data() + header.size(), seconds);
  if (!header.empty() && failure == std::errc{} && end == header.data() + header.size())
    return std::chrono::seconds(seconds);
  return std::nullopt;
}

}  // namespace orvane::model_http
