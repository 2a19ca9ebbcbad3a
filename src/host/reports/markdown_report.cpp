/*
 * Renders the report as Markdown in one string. to_markdown_report appends a title, notices, an
 * overview, a severity table, then sections for reported bugs, suppressed bugs, failed files and
 * skipped files, in that order. Text from the report goes through markdown_text or
 * append_markdown_text, and paths through the link helpers. Sections with nothing to show are left
 * out, except the summary and bugs sections. Each block ends with a blank line, and the extra
 * trailing newlines are trimmed at the end.
 */
#include "host/reports/markdown_report.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/reports/markdown_text.hpp"
#include "host/reports/report_summary.hpp"
#include "host/reports/severity.hpp"

namespace orvane::reports {
namespace {

void append_notices(std::string& out, const ReviewReport& report) {
  // Tells the reader that the empty bug list means no model was called, not that the code is
  // clean.
  if (!report.settings.model_analysis) {
    out +=
        "> **Model analysis was off.** No model was called: the files were listed and their "
        "dependencies mapped, but no file was analysed and no bug could be found.\n\n";
  }
  if (!report.complete) {
    out += "> **This review is incomplete.** ";
    // An empty reason falls back to a generic sentence.
    out += report.incomplete_reason.empty() ? std::string("Some files were not reviewed.")
                                            : markdown_text(report.incomplete_reason);
    out += "\n\n";
  }
  if (!report.not_analysed.empty()) {
    out += "Not analysed (" + std::to_string(report.not_analysed.size()) + "): ";
    for (std::size_t i = 0; i < report.not_analysed.size(); ++i) {
      if (i > 0) out += ", ";
      // Each path is used both as the link text and as its target.
      append_markdown_link(out, report.not_analysed[i], report.not_analysed[i]);
    }
    out += "\n\n";
  }
}

// Calls, cache hits, tokens by kind and the estimated cost, on one line.
void append_usage(std::string& out, const ModelUsage& usage) {
  // The cost reads "unknown" when the usage has no estimate.
  out +=
      "Model calls: " + std::to_string(usage.calls) + " (" + std::to_string(usage.attempts) +
      " requests, " + std::to_string(usage.failed_calls) + " failed), " +
      std::to_string(usage.cache_hits) +
      " answered from the cache. Tokens: " + std::to_string(usage.tokens.prompt) + " prompt (" +
      std::to_string(usage.tokens.cached) + " cached), " + std::to_string(usage.tokens.candidates) +
      " output, " + std::to_string(usage.tokens.thoughts) + " thinking, " +
      std::to_string(usage.tokens.total) + " in all. Estimated cost: " +
      (usage.estimated_cost ? usd_text(*usage.estimated_cost) : std::string("unknown")) + ".\n\n";
}

void append_overview(std::string& out, const ReviewReport& report, const FileCounts& files) {
  out += markdown_text(report.tool_name) + " " + markdown_text(report.tool_version);
  // Provider and model are added only when set, joined by " · ".
  if (!report.settings.provider.empty()) {
    out += " · provider " + markdown_text(report.settings.provider);
  }
  if (!report.settings.model.empty()) out += " · model " + markdown_text(report.settings.model);
  out += "\n\nFiles: " + std::to_string(report.files_selected) + " selected, " +
         std::to_string(files.analysed) + " analysed, " + std::to_string(files.failed) +
         " failed, " + std::to_string(files.skipped_total) + " skipped.\n\n";
  // The usage line appears only when model analysis was on.
  if (report.settings.model_analysis) append_usage(out, report.usage);
}

void append_summary(std::string& out, const ReviewReport& report) {
  const SeverityTallies tallies = tally_bugs(report);
  out += "## Summary\n\n| Severity | Bugs | Suppressed |\n| --- | ---: | ---: |\n";
  SeverityTally total;
  for (std::size_t rank = 0; rank < tallies.size(); ++rank) {
    const SeverityTally& tally = tallies[rank];
    // The rank just past the known severities collects the rest and is shown as "other". That row
    // is skipped when it has no reported bugs, and then its suppressed count is also left out of
    // the total.
    if (rank == kSeverities.size() && tally.reported == 0) continue;  // no unknown severities
    const std::string_view name = rank < kSeverities.size() ? kSeverities[rank] : "other";
    out += "| " + std::string(name) + " | " + std::to_string(tally.reported) + " | " +
           std::to_string(tally.suppressed) + " |\n";
    total.reported += tally.reported;
    total.suppressed += tally.suppressed;
  }
  out += "| **total** | **" + std::to_string(total.reported) + "** | **" +
         std::to_string(total.suppressed) + "** |\n\n";
}

void append_location_link(std::string& out, const BugIdentifier& bug) {
  // A missing line number, or one of zero or less, gives a link to the file alone.
  const int line = bug.line_number.value_or(0);
  if (line <= 0) {
    append_markdown_link(out, bug.file_path, bug.file_path);
    return;
  }
  std::string text = bug.file_path;
  text += ", line ";
  text += std::to_string(line);
  append_markdown_link(out, text, bug.file_path, line);
}

// `count` and up to kReachedFilesShown links to `files`, then "and N more".
void append_file_list(std::string& out, std::string_view how,
                      const std::vector<std::string>& files) {
  out += std::to_string(files.size());
  out += how;
  out += " (";
  // Example: if the limit were 3 and there were 5 files, three links are shown, followed by "and 2
  // more".
  const std::size_t shown = std::min(files.size(), kReachedFilesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    append_markdown_link(out, files[i], files[i]);
  }
  if (files.size() > shown) {
    out += " and ";
    out += std::to_string(files.size() - shown);
    out += " more";
  }
  out += ")";
}

// The files a bug reaches: the impact record's split when the report has one, else all of
// impacted_files as direct.
void append_reached_files(std::string& out, const BugIdentifier& bug,
                          const ImpactAnalysis* impact) {
  // Without an impact record, all of the bug's impacted_files are shown as direct, and the
  // transitive list is empty.
  const std::vector<std::string>& direct =
      impact != nullptr ? impact->directly_impacted : bug.impacted_files;
  // A local empty vector gives the transitive reference something valid to bind to in the
  // no-record case.
  const std::vector<std::string> none;
  const std::vector<std::string>& transitive =
      impact != nullptr ? impact->transitively_impacted : none;
  if (direct.empty() && transitive.empty()) {
    out += "no other file";
    return;
  }
  if (!direct.empty()) append_file_list(out, " directly", direct);
  if (!transitive.empty()) {
    if (!direct.empty()) out += "; ";
    append_file_list(out, " transitively", transitive);
  }
}

void append_bugs(std::string& out, const ReviewReport& report,
                 const std::vector<const BugIdentifier*>& bugs) {
  // Keys are views into report.impact, which outlives the map. emplace keeps the first record when
  // a bug id repeats.
  std::unordered_map<std::string_view, const ImpactAnalysis*> impacts;
  for (const auto& [severity, records] : report.impact) {
    for (const ImpactAnalysis& impact : records) impacts.emplace(impact.bug_id, &impact);
  }
  out += "## Bugs\n\n";
  // `bugs` is the unsuppressed list, so an empty list means either nothing was found or every bug
  // was suppressed.
  if (bugs.empty()) {
    out += report.bugs.empty() ? "No bugs were found.\n\n" : "Every bug found is suppressed.\n\n";
  }
  for (const BugIdentifier* bug : bugs) {
    const auto impact = impacts.find(bug->id);
    out += "### ";
    out += bug->id;
    out += " · ";
    append_markdown_text(out, bug->severity);
    out += " · ";
    append_markdown_text(out, bug->bug_type);
    out += "\n\n- **File:** ";
    append_location_link(out, *bug);
    out += "\n- **Description:** ";
    append_markdown_text(out, bug->description);
    if (!bug->recommendation.empty()) {
      out += "\n- **Recommendation:** ";
      append_markdown_text(out, bug->recommendation);
    }
    out += "\n- **Reaches:** ";
    append_reached_files(out, *bug, impact == impacts.end() ? nullptr : impact->second);
    out += "\n\n";
  }
}

void append_suppressed(std::string& out, const ReviewReport& report,
                       const std::vector<const BugIdentifier*>& bugs) {
  if (bugs.empty()) return;
  out += "## Suppressed bugs\n\nReported but not counted by --fail-on.\n\n";
  out += "| Bug | Severity | File | Suppressed by | Reason |\n| --- | --- | --- | --- | --- |\n";
  for (const BugIdentifier* bug : bugs) {
    // at throws std::out_of_range if a bug in this list has no entry in report.suppressed.
    const Suppression& suppression = report.suppressed.at(bug->id);
    std::string by =
        suppression.source == "inline" ? "inline comment" : markdown_text(suppression.source);
    if (suppression.line_number > 0) by += ", line " + std::to_string(suppression.line_number);
    out += "| " + bug->id + " | " + markdown_text(bug->severity) + " | ";
    append_location_link(out, *bug);
    out += " | " + by + " | " + markdown_text(suppression.reason) + " |\n";
  }
  out += "\n";
}

void append_failed(std::string& out, const ReviewReport& report) {
  std::vector<const FileAnalysis*> failed;
  for (const FileAnalysis& analysis : report.analyses) {
    if (!analysis.success) failed.push_back(&analysis);
  }
  if (failed.empty()) return;
  // Sorted by path; stable, so repeated paths keep report order.
  std::stable_sort(failed.begin(), failed.end(), [](const FileAnalysis* a, const FileAnalysis* b) {
    return a->file_path < b->file_path;
  });
  out += "## Files that failed\n\n| File | Error |\n| --- | --- |\n";
  for (const FileAnalysis* analysis : failed) {
    out += "| " + markdown_link(analysis->file_path, analysis->file_path) + " | " +
           markdown_text(analysis->error.value_or("unknown error")) + " |\n";
  }
  out += "\n";
}

void append_skipped(std::string& out, const ReviewReport& report) {
  if (report.skipped.empty()) return;
  std::map<std::string_view, std::vector<std::string_view>> by_reason;
  // The views point into report.skipped, which outlives this map. Reasons come out in the map's
  // sorted order, and each reason's paths are sorted below.
  for (const SkippedFile& file : report.skipped) by_reason[file.reason].push_back(file.path);
  out += "## Skipped files\n\n";
  for (auto& [reason, paths] : by_reason) {
    std::sort(paths.begin(), paths.end());
    out += "### " + markdown_text(reason) + " (" + std::to_string(paths.size()) + ")\n\n";
    for (const std::string_view path : paths) out += "- " + markdown_link(path, path) + "\n";
    out += "\n";
  }
}

}  // namespace

std::string to_markdown_report(const ReviewReport& report) {
  std::string out = "# Review report\n\n";
  append_notices(out, report);
  append_overview(out, report, count_files(report));
  append_summary(out, report);
  // The false call gives the main list, and the true call gives the list whose ids
  // append_suppressed looks up in report.suppressed.
  append_bugs(out, report, bugs_by_severity(report, false));
  append_suppressed(out, report, bugs_by_severity(report, true));
  append_failed(out, report);
  append_skipped(out, report);
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

}  // namespace orvane::reports
