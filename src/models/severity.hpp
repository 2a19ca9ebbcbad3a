#pragma once
// Severity: the five words a finding is graded with, most severe first: "critical", "high",
// "medium", "low", "info". This is the one table of them: the structured answers'
// enumerations, the bug records, the impact report's keys, the severity filter, the report
// writers and a run's failure threshold all read it.
//
// Words are compared exactly (case and spelling). Pure and thread-safe. `parse` and
// `parse_threshold` throw std::invalid_argument naming the word; nothing else throws.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "models/string_enum.hpp"

namespace orvane {

// One member per word, in the table's order (the structured answers know it as
// PRIssueSeverityEnum and IssueSeverity).
enum class Severity { CRITICAL, HIGH, MEDIUM, LOW, INFO };

namespace severity {

// The words, most severe first; a word's index is its rank.
inline constexpr std::array<std::string_view, 5> kWords = {"critical", "high", "medium", "low",
                                                           "info"};
// The threshold word that fails on nothing.
inline constexpr std::string_view kNoThreshold = "none";

static_assert(static_cast<std::size_t>(Severity::INFO) + 1 == kWords.size());

// 0 for the most severe; REQUIRES: `level` is a member.
constexpr std::size_t rank(Severity level) {
  return static_cast<std::size_t>(level);
}

// REQUIRES: `level` is a member.
constexpr std::string_view word(Severity level) {
  return kWords[rank(level)];
}

// The member whose word is exactly `text`, or nothing.
constexpr std::optional<Severity> from_word(std::string_view text) {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i] == text) return static_cast<Severity>(i);
  }
  return std::nullopt;
}

// The rank of the word `text`, or nothing for a word outside the table.
constexpr std::optional<std::size_t> rank_of(std::string_view text) {
  const std::optional<Severity> level = from_word(text);
  return level ? std::optional<std::size_t>(rank(*level)) : std::nullopt;
}

// True when `level` is `threshold` or more severe.
constexpr bool at_or_above(Severity level, Severity threshold) {
  return rank(level) <= rank(threshold);
}

// The member for `text`. Throws std::invalid_argument "unknown severity 'X': expected one of
// critical, high, medium, low, info" for a word outside the table.
Severity parse(std::string_view text);

// A threshold as a flag gives it: a severity word, or "none" for no threshold (an empty
// result). Throws std::invalid_argument naming the word and listing the accepted ones.
std::optional<Severity> parse_threshold(std::string_view text);

}  // namespace severity

// The enumeration's texts are the table's words, so a record field of type Severity reads and
// writes them (and its schema lists them in this order).
constexpr auto enum_texts(Severity) {
  std::array<EnumText<Severity>, severity::kWords.size()> texts{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i] = {static_cast<Severity>(i), severity::kWords[i]};
  }
  return texts;
}

}  // namespace orvane
