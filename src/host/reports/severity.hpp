#pragma once
// The order of bug severities the reports sort and filter by, read from the one severity table
// (models/severity.hpp): critical > high > medium > low > info, and any other word below "info".
//
// Pure and thread-safe.

#include <cstddef>
#include <string_view>

#include "models/severity.hpp"

namespace orvane::reports {

// The five severities, most severe first: the keys of the impact report and of every summary.
inline constexpr auto kSeverities = severity::kWords;

// 0 for "critical" up to 4 for "info" (exact, case-sensitive match); 5 for any other word.
constexpr std::size_t severity_rank(std::string_view word) {
  return severity::rank_of(word).value_or(kSeverities.size());
}

}  // namespace orvane::reports
