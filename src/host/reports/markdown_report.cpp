#include "host/reports/markdown_report.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "host/reports/markdown_text.hpp"
#include "host/reports/report_summary.hpp"
#include "host/reports/severity.hpp"

namespace orvane::reports {
namespace {

void append_notices(std::string& out, const ReviewReport& report) {
  if (!report.settings.model_analysis) {
    out +=
        "> **Model analysis was off.** No model was called: the files were listed and their "
        "dependencies mapped, but no file was analysed and no bug could be found.\n\n";
  }
  if (!report.complete) {
    out += "> **This review is incomplete.** ";
    out += report.incomplete_reason.empty() ? std::string("Some files were not reviewed.")
                                            : markdown_text(report.incomplete_reason);
    out += "\n\n";
  }
}

void append_overview(std::string& out, const ReviewReport& report, const FileCounts& files) {
  out += markdown_text(report.tool_name) + " " + markdown_text(report.tool_version);
  if (!report.settings.provider.empty()) {
    out += " · provider " + markdown_text(report.settings.provider);
  }
  if (!report.settings.model.empty()) out += " · model " + markdown_text(report.settings.model);
  out += "\n\nFiles: " + std::to_string(report.files_selected) + " selected, " +
         std::to_string(files.analysed) + " analysed, " + std::to_string(files.failed) +
         " failed, " + std::to_string(files.skipped_total) + " skipped.\n\n";
}

void append_summary(std::string& out, const ReviewReport& report) {
  const SeverityTallies tallies = tally_bugs(report);
  out += "## Summary\n\n| Severity | Bugs | Suppressed |\n| --- | ---: | ---: |\n";
  SeverityTally total;
  for (std::size_t rank = 0; rank < tallies.size(); ++rank) {
    const SeverityTally& tally = tallies[rank];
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

std::string location_link(const BugIdentifier& bug) {
  const int line = bug.line_number.value_or(0);
  std::string text = bug.file_path;
  if (line > 0) text += ", line " + std::to_string(line);
  return markdown_link(text, bug.file_path, line);
}

// Up to kReachedFilesShown links to files[begin, end), then "and N more".
std::string file_list(const std::vector<std::string>& files, std::size_t begin, std::size_t end) {
  std::string out;
  const std::size_t shown_end = std::min(end, begin + kReachedFilesShown);
  for (std::size_t i = begin; i < shown_end; ++i) {
    if (i > begin) out += ", ";
    out += markdown_link(files[i], files[i]);
  }
  if (end > shown_end) out += " and " + std::to_string(end - shown_end) + " more";
  return out;
}

// The files a bug reaches: the impact record's split when the report has one, else all of
// impacted_files as direct.
std::string reached_files(const BugIdentifier& bug, const ImpactAnalysis* impact) {
  std::vector<std::string> files;
  std::size_t direct = 0;
  if (impact != nullptr) {
    files = impact->directly_impacted;
    direct = files.size();
    files.insert(files.end(), impact->transitively_impacted.begin(),
                 impact->transitively_impacted.end());
  } else {
    files = bug.impacted_files;
    direct = files.size();
  }
  if (files.empty()) return "no other file";
  std::string out;
  if (direct > 0) out += std::to_string(direct) + " directly (" + file_list(files, 0, direct) + ")";
  if (files.size() > direct) {
    if (!out.empty()) out += "; ";
    out += std::to_string(files.size() - direct) + " transitively (" +
           file_list(files, direct, files.size()) + ")";
  }
  return out;
}

void append_bugs(std::string& out, const ReviewReport& report) {
  std::map<std::string_view, const ImpactAnalysis*> impacts;
  for (const auto& [severity, records] : report.impact) {
    for (const ImpactAnalysis& impact : records) impacts.emplace(impact.bug_id, &impact);
  }
  out += "## Bugs\n\n";
  const std::vector<const BugIdentifier*> bugs = bugs_by_severity(report, false);
  if (bugs.empty())
    out += report.bugs.empty() ? "No bugs were found.\n\n" : "Every bug found is suppressed.\n\n";
  for (const BugIdentifier* bug : bugs) {
    const auto impact = impacts.find(bug->id);
    out += "### " + bug->id + " · " + markdown_text(bug->severity) + " · " +
           markdown_text(bug->bug_type) + "\n\n";
    out += "- **File:** " + location_link(*bug) + "\n";
    out += "- **Description:** " + markdown_text(bug->description) + "\n";
    if (!bug->recommendation.empty()) {
      out += "- **Recommendation:** " + markdown_text(bug->recommendation) + "\n";
    }
    out += "- **Reaches:** " +
           reached_files(*bug, impact == impacts.end() ? nullptr : impact->second) + "\n\n";
  }
}

void append_suppressed(std::string& out, const ReviewReport& report) {
  const std::vector<const BugIdentifier*> bugs = bugs_by_severity(report, true);
  if (bugs.empty()) return;
  out += "## Suppressed bugs\n\nReported but not counted by --fail-on.\n\n";
  out += "| Bug | Severity | File | Suppressed by | Reason |\n| --- | --- | --- | --- | --- |\n";
  for (const BugIdentifier* bug : bugs) {
    const Suppression& suppression = report.suppressed.at(bug->id);
    std::string by =
        suppression.source == "inline" ? "inline comment" : markdown_text(suppression.source);
    if (suppression.line_number > 0) by += ", line " + std::to_string(suppression.line_number);
    out += "| " + bug->id + " | " + markdown_text(bug->severity) + " | " + location_link(*bug) +
           " | " + by + " | " + markdown_text(suppression.reason) + " |\n";
  }
  out += "\n";
}

void append_failed(std::string& out, const ReviewReport& report) {
  std::vector<const FileAnalysis*> failed;
  for (const FileAnalysis& analysis : report.analyses) {
    if (!analysis.success) failed.push_back(&analysis);
  }
  if (failed.empty()) return;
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
  append_bugs(out, report);
  append_suppressed(out, report);
  append_failed(out, report);
  append_skipped(out, report);
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

}  // namespace orvane::reports
