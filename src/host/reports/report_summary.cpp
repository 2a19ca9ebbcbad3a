#include "host/reports/report_summary.hpp"

#include <algorithm>
#include <tuple>

namespace orvane::reports {

FileCounts count_files(const ReviewReport& report) {
  FileCounts counts;
  for (const FileAnalysis& analysis : report.analyses) {
    ++(analysis.success ? counts.analysed : counts.failed);
  }
  for (const SkippedFile& skipped : report.skipped) ++counts.skipped[skipped.reason];
  counts.skipped_total = report.skipped.size();
  return counts;
}

SeverityTallies tally_bugs(const ReviewReport& report) {
  SeverityTallies tallies{};
  for (const BugPtr& bug : report.bugs) {
    SeverityTally& tally = tallies[severity_rank(bug->severity)];
    ++tally.reported;
    if (report.suppressed.contains(bug->id)) ++tally.suppressed;
  }
  return tallies;
}

std::vector<const BugIdentifier*> bugs_by_severity(const ReviewReport& report, bool suppressed) {
  std::vector<const BugIdentifier*> bugs;
  for (const BugPtr& bug : report.bugs) {
    if (report.suppressed.contains(bug->id) == suppressed) bugs.push_back(bug.get());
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
