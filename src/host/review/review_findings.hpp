#pragma once
// The part of a review report that follows the analyses: which files were analysed, the bugs
// and their impact, and whether the review is complete. Shared by a whole run and by the merge
// of shard runs, so that both give the same report for the same analyses.
//
// Pure apart from the analyzer's reads; the analyzer must have scanned the project.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/reports/review_report.hpp"
#include "host/review/review_options.hpp"
#include "models/analysis_records.hpp"
#include "services/dependency_analyzer.hpp"

namespace orvane::review {

struct FinishedAnalyses {
  std::vector<FileAnalysis> analyses;  // succeeded or failed, in any order; their bugs are reset
  std::vector<reports::StructuredAnalysis> structured;  // in any order
  std::vector<std::string> not_analysed;                // selected but not analysed
  std::optional<std::string> stop_reason;               // set when the run was stopped
};

// The settings block of a report for a run with `options`.
reports::RunSettings report_settings(const ReviewOptions& options);

// Fills report.analyses, structured, bugs, impact, not_analysed, complete and
// incomplete_reason. Bugs come from the succeeded analyses in path order, so the registry (and
// every report) has the same order whatever order the analyses finished in.
void add_findings(reports::ReviewReport& report, FinishedAnalyses finished,
                  std::shared_ptr<const DependencyAnalyzer> analyzer, const ReviewOptions& options);

}  // namespace orvane::review
