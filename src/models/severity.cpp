/*
 * Turns severity words into members, throwing std::invalid_argument whose message lists every word
 * of the table, plus "none" when a threshold is read.
 */
#include "models/severity.hpp"

#include <stdexcept>
#include <string>

namespace orvane::severity {
namespace {

// Builds, for example, "unknown severity 'x': expected one of critical, high, medium, low, info",
// appending ", none" when a threshold is read.
[[noreturn]] void reject(std::string_view text, bool none_accepted) {
  std::string message = "unknown severity '" + std::string(text) + "': expected one of ";
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (i > 0) message += ", ";
    message += kWords[i];
  }
  if (none_accepted) {
    message += ", ";
    message += kNoThreshold;
  }
  throw std::invalid_argument(message);
}

}  // namespace

Severity parse(std::string_view text) {
  const std::optional<Severity> level = from_word(text);
  if (!level) reject(text, false);
  return *level;
}

std::optional<Severity> parse_threshold(std::string_view text) {
  if (text == kNoThreshold) return std::nullopt;
  const std::optional<Severity> level = from_word(text);
  if (!level) reject(text, true);
  return level;
}

}  // namespace orvane::severity
