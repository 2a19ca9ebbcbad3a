/*
 * Turns a finished review report into its outputs. finish_review marks the suppressed bugs from
 * the baseline and from inline comments, writes every report whose path is set, prints the summary
 * and picks the exit code, in that order. select_files and read_baseline_flag turn their
 * libraries' failures into UsageError, so bad input ends the run before anything is written.
 */
#include "review_outputs.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "host/reports/json_report.hpp"
#include "host/reports/markdown_report.hpp"
#include "host/reports/rdjsonl_report.hpp"
#include "host/reports/sarif_report.hpp"
#include "host/reports/suppressions.hpp"
#include "review_command.hpp"
#include "review_summary.hpp"
#include "run_flags.hpp"

namespace orvane::cli {
namespace {

// The files an inline suppression could matter in: those holding a bug (a comment suppresses a
// bug of its own file only), each once, in path order.
std::vector<std::string> files_with_bugs(const reports::ReviewReport& report) {
  std::vector<std::string> files;
  // A file with three bugs is pushed three times here; sort then unique leave it once.
  for (const auto& bug : report.bugs) files.push_back(bug->file_path);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// Writes every report asked for; returns false (after saying why) when one could not be written.
bool write_reports(const review::ReviewOptions& options, const reports::ReviewReport& report) {
  bool all_written = true;
  const auto write = [&](const std::string& path, const std::function<std::string()>& make) {
    // write_report is called before the && so that every report is still attempted after one
    // fails; a path left empty counts as written, and its text is never built.
    all_written = write_report(path, make) && all_written;
  };
  write(options.json_path, [&] { return reports::to_json_report(report); });
  write(options.markdown_path, [&] { return reports::to_markdown_report(report); });
  write(options.sarif_path,
        [&] { return reports::to_sarif_report(report, options.sarif_category); });
  write(options.rdjsonl_path, [&] { return reports::to_rdjsonl_report(report); });
  write(options.write_baseline_path, [&] { return reports::baseline_text(report); });
  return all_written;
}

}  // namespace

void add_baseline_flags(CLI::App& command, review::ReviewOptions& reports) {
  command.add_option("--sarif-category", reports.sarif_category,
                     "The SARIF run's category (automationDetails.id)");
  command.add_option("--baseline", reports.baseline_path,
                     "Bugs listed in this baseline file are reported as suppressed");
  command.add_option("--write-baseline", reports.write_baseline_path,
                     "Write the identifiers of every bug found to this baseline file");
}

// Only FileSelectionError becomes a UsageError; any other exception passes through unchanged.
review::FileSelection select_files(const review::ReviewOptions& options, const std::string& root) {
  try {
    return review::select_review_files({.root = root,
                                        .include = options.include,
                                        .exclude = options.exclude,
                                        .max_file_size = options.max_file_size});
  } catch (const review::FileSelectionError& failure) {
    throw UsageError(failure.what());
  }
}

std::set<std::string> read_baseline_flag(const review::ReviewOptions& options) {
  // No baseline asked for gives an empty set without touching the file system.
  if (options.baseline_path.empty()) return {};
  try {
    return reports::read_baseline(options.baseline_path);
  } catch (const std::exception& failure) {
    throw UsageError(failure.what());
  }
}

int finish_review(const review::ReviewOptions& options, reports::ReviewReport& report,
                  const std::set<std::string>& baseline, std::ostream& summary) {
  // A failing suppression scan is reported but does not stop the run: the reports are still
  // written, the bugs are left unsuppressed, and the exit code does not change because of it.
  try {
    reports::apply_suppressions(report, baseline,
                                reports::scan_inline_suppressions(std::filesystem::current_path(),
                                                                  files_with_bugs(report)));
  } catch (const std::exception& failure) {
    std::cerr << "orvane: " << failure.what() << '\n';
  }
  const bool written = write_reports(options, report);
  print_summary(summary, report, options.verbosity);
  // Incompleteness outranks findings: an interrupted run with critical bugs still exits 3, not 1.
  if (!report.complete || !written) return kIncomplete;
  return reports::fails_threshold(report, options.fail_on) ? kFindings : kSuccess;
}

}  // namespace orvane::cli
