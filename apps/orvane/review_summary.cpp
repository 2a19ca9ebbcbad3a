/*
 * Prints the human-readable end of a review: one headline, and unless quiet, the model usage,
 * unanalysed files, counts per severity, the worst bugs, failed files and skip reasons. The counts
 * come from the report helpers count_files, tally_bugs and bugs_by_severity, and long descriptions
 * and errors are cut to one line.
 */
#include "review_summary.hpp"

#include <cstdio>
#include <string>

#include "host/reports/report_summary.hpp"
#include "text/utf8.hpp"

namespace orvane::cli {
namespace {

constexpr std::size_t kWorstShown = 5;
constexpr std::size_t kDescriptionShown = 100;  // code points

// One decimal place, so 12.345 seconds prints as "12.3 s".
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string one_line(std::string_view text) {
  // Cutting by code points, not bytes, keeps a multi-byte UTF-8 character whole.
  std::string line(text::first_code_points(text, kDescriptionShown));
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  // The line is shorter in bytes than the input only when it was cut, since the replacements above
  // keep the byte count; a description of exactly 100 code points gets no ellipsis.
  if (line.size() < text.size()) line += "…";
  return line;
}

}  // namespace

void print_summary(std::ostream& out, const reports::ReviewReport& report, int verbosity) {
  const auto files = reports::count_files(report);
  const auto tallies = reports::tally_bugs(report);
  std::size_t bugs = 0;
  std::size_t suppressed = 0;
  // The headline adds up every tally, including the last one, which is shown as "other" further
  // down.
  for (const auto& tally : tallies) {
    bugs += tally.reported;
    suppressed += tally.suppressed;
  }
  std::string headline = "orvane: " + std::to_string(files.analysed) + " files reviewed";
  if (files.failed > 0) headline += ", " + std::to_string(files.failed) + " failed";
  // A full headline reads like "orvane: 12 files reviewed, 1 failed, 3 skipped; 1 bug (2
  // suppressed) in 4.2 s"; the failed and suppressed parts appear only when nonzero.
  headline += ", " + std::to_string(files.skipped_total) + " skipped; " + std::to_string(bugs) +
              (bugs == 1 ? " bug" : " bugs");
  if (suppressed > 0) headline += " (" + std::to_string(suppressed) + " suppressed)";
  headline += " in " + seconds_text(report.elapsed_seconds);
  if (!report.complete) headline += " — INCOMPLETE: " + report.incomplete_reason;
  out << headline << '\n';
  // Quiet mode ends after the headline.
  if (verbosity < 0) return;

  if (!report.settings.model_analysis) {
    out << "Model analysis was off (offline): imports, import cycles, empty files and their "
           "reach only.\n";
  } else {
    out << "Model " << report.settings.model << ": " << report.usage.calls << " calls ("
        << report.usage.attempts << " requests), " << report.usage.tokens.total << " tokens ("
        << report.usage.tokens.prompt << " prompt, " << report.usage.tokens.candidates
        << " answer, " << report.usage.tokens.thoughts << " thinking"
        << (report.usage.tokens.estimated_answers > 0
                ? "; estimated for " + std::to_string(report.usage.tokens.estimated_answers) +
                      " answers without usage"
                : std::string())
        << "), " << report.usage.cache_hits << " answered from the cache, estimated cost "
        << (report.usage.estimated_cost ? reports::usd_text(*report.usage.estimated_cost)
                                        : std::string("unknown"))
        << '\n';
    if (report.tool_calls) {
      out << "Tool calls: " << report.tool_calls->calls << " (" << report.tool_calls->denied
          << " denied, " << report.tool_calls->errors << " errors)\n";
    }
  }
  if (!report.not_analysed.empty()) {
    out << "Not analysed (" << report.not_analysed.size() << "):";
    for (const std::string& path : report.not_analysed) out << ' ' << path;
    out << '\n';
  }
  out << "Bugs by severity:";
  for (std::size_t rank = 0; rank < reports::kSeverities.size(); ++rank)
    out << ' ' << reports::kSeverities[rank] << ' ' << tallies[rank].reported;
  // The last tally is printed as "other" only when it holds any bugs.
  if (tallies.back().reported > 0) out << " other " << tallies.back().reported;
  out << '\n';

  const auto worst = reports::bugs_by_severity(report, false);
  if (!worst.empty()) out << "Worst bugs:\n";
  // With eight bugs, five are listed, followed by "and 3 more".
  for (std::size_t i = 0; i < worst.size() && i < kWorstShown; ++i) {
    const BugIdentifier& bug = *worst[i];
    out << "  " << bug.id << ' ' << bug.severity << ' ' << bug.file_path;
    if (bug.line_number) out << ':' << *bug.line_number;
    out << " reaches " << bug.impacted_files.size()
        << (bug.impacted_files.size() == 1 ? " file" : " files") << ": "
        << one_line(bug.description) << '\n';
  }
  if (worst.size() > kWorstShown) out << "  and " << worst.size() - kWorstShown << " more\n";

  if (files.failed > 0) {
    out << "Failed files:\n";
    for (const auto& analysis : report.analyses) {
      // A failed analysis without an error message prints an empty reason after the colon.
      if (!analysis.success)
        out << "  " << analysis.file_path << ": " << one_line(analysis.error.value_or("")) << '\n';
    }
  }
  if (files.skipped_total > 0) {
    out << "Skipped files:";
    bool first = true;
    for (const auto& [reason, count] : files.skipped) {
      out << (first ? " " : ", ") << reason << ' ' << count;
      first = false;
    }
    out << '\n';
  }
}

}  // namespace orvane::cli
