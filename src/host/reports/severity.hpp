#pragma once
// The order of bug severities the reports sort and filter by: critical > high > medium > low >
// info, and any other word below "info".
//
// Pure and thread-safe.

#include <array>
#include <cstddef>
#include <string_view>

namespace orvane::reports {

// The five severities, most severe first: the keys of the impact report and of every summary.
inline constexpr std::array<std::string_view, 5> kSeverities = {"critical", "high", "medium", "low",
                                                                "info"};

// 0 for "critical" up to 4 for "info" (exact, case-sensitive match); 5 for any other word.
constexpr std::size_t severity_rank(std::string_view severity) {
  for (std::size_t rank = 0; rank < kSeverities.size(); ++rank) {
    if (kSeverities[rank] == severity) return rank;
  }
  return kSeverities.size();
}

}  // namespace orvane::reports
