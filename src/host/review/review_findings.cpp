/*
 * Turns a run's finished analyses into the report's findings and its completeness verdict.
 * add_findings sorts the succeeded analyses by path and feeds only those to a RippleTracker over
 * the shared analyzer, which yields the impact report and the bugs. It then merges the failed
 * analyses back in and sorts every list by path. report_settings copies the run options into the
 * report's settings block.
 */
#include "host/review/review_findings.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "services/ripple_tracker.hpp"

namespace orvane::review {

reports::RunSettings report_settings(const ReviewOptions& options) {
  // Any provider other than "offline", an empty one included, is reported as model analysis.
  return {.provider = options.provider,
          .model = options.model,
          .model_analysis = options.provider != "offline",
          .deep = options.deep,
          .thinking = options.thinking,
          .code_generation = options.code_generation,
          .jobs = options.jobs,
          .include = options.include,
          .exclude = options.exclude,
          .max_file_size = options.max_file_size,
          .fail_on = options.fail_on};
}

void add_findings(reports::ReviewReport& report, FinishedAnalyses finished,
                  std::shared_ptr<const DependencyAnalyzer> analyzer,
                  const ReviewOptions& options) {
  std::vector<FileAnalysis> succeeded;
  std::vector<FileAnalysis> failed;
  for (FileAnalysis& analysis : finished.analyses) {
    // Cleared on every analysis, failed ones too, before any reaches the tracker.
    analysis.bugs.clear();
    (analysis.success ? succeeded : failed).push_back(std::move(analysis));
  }
  const auto by_path = [](const FileAnalysis& a, const FileAnalysis& b) {
    return a.file_path < b.file_path;
  };
  std::sort(succeeded.begin(), succeeded.end(), by_path);
  // With impact_conditional_includes, impact also follows dependents reached through includes
  // inside #if blocks; otherwise it follows unconditional edges only.
  RippleTracker tracker(
      std::move(analyzer), 3,
      options.impact_conditional_includes ? DependentEdges::all : DependentEdges::unconditional);
  report.impact = tracker.generate_impact_report(succeeded);
  report.bugs = tracker.get_all_bugs();

  // Counted here because failed is moved from below.
  const std::size_t failed_count = failed.size();
  report.analyses = std::move(succeeded);
  report.analyses.insert(report.analyses.end(), std::make_move_iterator(failed.begin()),
                         std::make_move_iterator(failed.end()));
  // Sorted again after the append, since failed files fall between succeeded ones by path.
  std::sort(report.analyses.begin(), report.analyses.end(), by_path);
  report.structured = std::move(finished.structured);
  std::sort(report.structured.begin(), report.structured.end(),
            [](const auto& a, const auto& b) { return a.file_path < b.file_path; });
  report.not_analysed = std::move(finished.not_analysed);
  std::sort(report.not_analysed.begin(), report.not_analysed.end());

  report.complete = true;
  report.incomplete_reason.clear();
  // A stop reason outranks a failure count, and the not-analysed count is used only when neither
  // applies. Example: 2 failures and 3 unanalysed files with no stop give "2 files failed".
  if (finished.stop_reason) {
    report.complete = false;
    report.incomplete_reason = *finished.stop_reason;
  } else if (failed_count > 0) {
    report.complete = false;
    report.incomplete_reason =
        std::to_string(failed_count) + (failed_count == 1 ? " file failed" : " files failed");
  }
  if (!report.not_analysed.empty() && report.complete) {
    report.complete = false;
    report.incomplete_reason =
        std::to_string(report.not_analysed.size()) + " files were not analysed";
  }
}

}  // namespace orvane::review
