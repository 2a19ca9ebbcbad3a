#pragma once
// Reading a model service's replies: what every provider shares. Pure.
//
// Messages are French and meant for the user; they never contain the request (so never the
// key).

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/providers/model_usage.hpp"

namespace orvane::model_http {

// A failure the server's answer makes certain; another attempt would get the same.
// `usage` holds what the service billed for the answer (a blocked prompt is billed too).
class AnswerError : public std::runtime_error {
 public:
  explicit AnswerError(const std::string& message, TokenUsage usage = {})
      : std::runtime_error(message), usage(usage) {}
  TokenUsage usage;
};

// What a non-2xx answer means for the call that got it.
struct ServiceFailure {
  std::string message;  // the user-facing description
  bool retryable = false;
  // The credentials were refused: every other call would fail the same way.
  bool access_refused = false;
  // The least wait the server asks for before another attempt.
  std::optional<std::chrono::milliseconds> retry_delay;
  TokenUsage usage;  // billed for the failed answer, should the body say
};

// The longest wait a server can ask for (a protobuf Duration's range, 10 000 years): longer
// requests are read as this one, which no call's deadline reaches.
inline constexpr std::chrono::milliseconds kLongestServerDelay{315'576'000'000'000};

// The delay of a Retry-After header given in seconds, at most kLongestServerDelay; nullopt for
// anything else (a date, an empty or malformed value).
std::optional<std::chrono::milliseconds> retry_after_delay(std::string_view header);

// At most `limit` code points of `bytes` (repaired as UTF-8), for quoting bodies in messages.
std::string excerpt(std::string_view bytes, std::size_t limit = 200);

}  // namespace orvane::model_http
