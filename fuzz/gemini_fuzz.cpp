// Gemini answers, error bodies and durations: the first byte picks what the rest is read as.
// Bad input is an AnswerError or nothing, never a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/providers/gemini_response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace gemini = orvane::gemini;
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      try {
        (void)gemini::parse_answer(body);
      } catch (const gemini::AnswerError&) {
      }
      break;
    case 1: {
      const auto error = gemini::parse_api_error(429, "Too Many Requests", body, body);
      if (error.retry_delay && error.retry_delay->count() < 0) std::abort();
      break;
    }
    default: {
      const auto delay = gemini::parse_duration(body);
      if (delay && (delay->count() < 0 || *delay > gemini::kLongestServerDelay)) std::abort();
    }
  }
  return 0;
}
