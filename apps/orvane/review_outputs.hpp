#pragma once
// The end of a whole-project review, shared by `orvane review` and `orvane merge`: the
// baseline flags, the suppressions, every report asked for, the summary and the exit code.

#include <CLI/CLI.hpp>
#include <ostream>
#include <set>
#include <string>

#include "host/reports/review_report.hpp"
#include "host/review/file_selection.hpp"
#include "host/review/review_options.hpp"

namespace orvane::cli {

// Registers --sarif-category, --baseline and --write-baseline, filling `reports`.
void add_baseline_flags(CLI::App& command, review::ReviewOptions& reports);

// The identifiers of the baseline at options.baseline_path (none when empty). Throws
// UsageError when it cannot be read.
std::set<std::string> read_baseline_flag(const review::ReviewOptions& options);

// The files the options select under `root`; a selection that cannot be made (a failing git,
// for example) is a UsageError.
review::FileSelection select_files(const review::ReviewOptions& options, const std::string& root);

// Marks the suppressed bugs (the baseline, and the comments in the files of the working
// directory, the project's root), writes every report the options ask for, prints the summary
// to `summary` and returns the exit code (review_command.hpp).
int finish_review(const review::ReviewOptions& options, reports::ReviewReport& report,
                  const std::set<std::string>& baseline, std::ostream& summary);

}  // namespace orvane::cli
