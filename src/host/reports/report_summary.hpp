#pragma once
// The figures every report format states the same way: files by outcome, bugs by severity, and
// the bugs in the order people read them.
//
// Pure functions of the report; thread-safe. Returned pointers borrow from the report and stay
// valid while it is unchanged.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/reports/review_report.hpp"
#include "host/reports/severity.hpp"

namespace orvane::reports {

// report.suppressed by bug identifier, for the writers' one lookup per bug (hashing beats the
// ordered map's string comparisons of identifiers that all start with "BUG-").
std::unordered_map<std::string_view, const Suppression*> suppression_index(
    const ReviewReport& report);

struct FileCounts {
  std::size_t analysed = 0;                    // analyses that succeeded
  std::size_t failed = 0;                      // analyses that did not
  std::map<std::string, std::size_t> skipped;  // by reason
  std::size_t skipped_total = 0;
};

FileCounts count_files(const ReviewReport& report);

// An estimated cost for people: "0.0123 USD" (four decimals, enough for one model call).
std::string usd_text(double dollars);

struct SeverityTally {
  std::size_t reported = 0;    // every bug of that severity, suppressed ones included
  std::size_t suppressed = 0;  // of which suppressed
};

// Index `severity_rank(severity)`: the five severities, then every other word together.
using SeverityTallies = std::array<SeverityTally, kSeverities.size() + 1>;

SeverityTallies tally_bugs(const ReviewReport& report);

// The bugs from the most to the least severe; within one severity by file, line (none first),
// then identifier. With `suppressed` false, only the bugs not in report.suppressed; with true,
// only those in it.
std::vector<const BugIdentifier*> bugs_by_severity(const ReviewReport& report, bool suppressed);

}  // namespace orvane::reports
