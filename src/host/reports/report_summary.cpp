/*
 * Derives the figures shared by the report writers. suppression_index maps bug identifiers to
 * entries of report.suppressed; tally_bugs and bugs_by_severity both use it, so a bug counts as
 * suppressed the same way everywhere.
 */
#include "host/reports/report_summary.hpp"

#include <array>
#include <cstdio>

#include <algorithm>
#include <tuple>

namespace orvane::reports {

std::string usd_text(double dollars) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "%.4f USD", dollars);
  return text.data();
}

std::unordered_map<std::string_view, const Suppression*> suppression_index(
    const ReviewReport& report) {
  std::unordered_map<std::string_view, const Suppression*> index;
  index.reserve(report.suppressed.size());
  // The keys are views of the map's own strings, so the index holds only while report.suppressed
  // is unchanged.
  for (const auto& [id, suppression] : report.suppressed) index.emplace(id, &suppression);
  return index;
}

FileCounts count_files(const ReviewReport& report) {
  FileCounts counts;
  for (const FileAnalysis& analysis : report.analyses) {
    // The conditional picks the counter to increment: a successful analysis adds to analysed, any
    // other to failed.
    ++(analysis.success ? counts.analysed : counts.failed);
  }
  for (const SkippedFile& skipped : report.skipped) ++counts.skipped[skipped.reason];
  counts.skipped_total = report.skipped.size();
  return counts;
}

SeverityTallies tally_bugs(const ReviewReport& report) {
  SeverityTallies tallies{};
  const auto suppressed = suppression_index(report);
  for (const BugPtr& bug : report.bugs) {
    // A word outside the five severities ranks 5 and lands in the last slot.
    SeverityTally& tally = tallies[severity_rank(bug->severity)];
    ++tally.reported;
    if (suppressed.contains(bug->id)) ++tally.suppressed;
  }
  return tallies;
}

std::vector<const BugIdentifier*> bugs_by_severity(const ReviewReport& report, bool suppressed) {
  std::vector<const BugIdentifier*> bugs;
  const auto index = suppression_index(report);
  for (const BugPtr& bug : report.bugs) {
    if (index.contains(bug->id) == suppressed) bugs.push_back(bug.get());
  }
  const auto key = [](const BugIdentifier* bug) {
    return std::make_tuple(severity_rank(bug->severity), std::cref(bug->file_path),
                           bug->line_number.value_or(-1), std::cref(bug->id));
  };
  std::stable_sort(bugs.begin(), bugs.end(),
                   [&](const BugIdentifier* a, const BugIdentifier* b) { return key(a) < key(b); });
  return bugs;
}

}  // namespace orvane::reports
