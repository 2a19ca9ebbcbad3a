/*
 * Quotes reply bodies for messages and reads Retry-After headers given in seconds.
 */
#include "host/providers/service_reply.hpp"

#include <charconv>
#include <cstdint>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace orvane::model_http {

std::string excerpt(std::string_view bytes, std::size_t limit) {
  const auto repaired = text::repair_utf8(bytes, text::InvalidUtf8::replace);
  const auto trimmed = text::trim(repaired);
  std::string cut(text::first_code_points(trimmed, limit));
  // The ellipsis is added only when code points were dropped, found by comparing byte sizes of the
  // cut and the trimmed text.
  if (cut.size() < trimmed.size()) cut += "…";
  return cut;
}

std::optional<std::chrono::milliseconds> retry_after_delay(std::string_view header) {
  header = text::trim(header);
  std::uint64_t seconds = 0;
  const auto [end, failure] =
      std::from_chars(header.data(), header.data() + header.size(), seconds);
  // A sign, a fraction or trailing text such as a date leaves unparsed bytes and gives nullopt.
  if (header.empty() || end != header.data() + header.size()) return std::nullopt;
  const auto longest = std::chrono::duration_cast<std::chrono::seconds>(kLongestServerDelay);
  // A number too large for 64 bits and any count at or above the longest delay in seconds both
  // become kLongestServerDelay.
  if (failure == std::errc::result_out_of_range ||
      (failure == std::errc{} && seconds >= static_cast<std::uint64_t>(longest.count())))
    return kLongestServerDelay;
  if (failure == std::errc{}) return std::chrono::seconds(seconds);
  return std::nullopt;
}

}  // namespace orvane::model_http
