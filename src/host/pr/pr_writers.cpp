/*
 * Writes a PrReport as indented JSON, as a Markdown comment, as rdjsonl diagnostics and as a SARIF
 * log, and counts the issues at or above a severity threshold. Every format pairs the merged
 * issues with report.line_checks by index through check_of, and has_place decides whether an
 * issue's line is given as a position. The JSON and SARIF writers drive one JsonWriter in strict
 * begin/end pairs, while Markdown text passes through append_markdown_text.
 */
#include "host/pr/pr_writers.hpp"

#include <algorithm>
#include <array>

#include "host/reports/json_report.hpp"
#include "host/reports/json_writer.hpp"
#include "host/reports/markdown_text.hpp"
#include "host/reports/rdjsonl_report.hpp"
#include "host/reports/sarif_report.hpp"
#include "host/reports/uri_text.hpp"
#include "models/record.hpp"
#include "models/severity.hpp"
#include "models/string_enum.hpp"

namespace orvane::pr {
namespace {

using reports::JsonWriter;

std::string type_word(PRIssueTypeEnum type) {
  return std::string(value_text(type));
}

LineCheck check_of(const PrReport& report, std::size_t index) {
  // Falls back to no_line when there are fewer checks than issues, so such an issue carries no
  // note and no position.
  return index < report.line_checks.size() ? report.line_checks[index] : LineCheck::no_line;
}

// An issue's lines are posted only when they lie inside the new file.
bool has_place(const PRIssueSchema& issue, LineCheck check) {
  // Lines check_lines put outside the file, or in a file not in the change, are left out of the
  // position; the issue is then reported at file level.
  return issue.line_number && (check == LineCheck::changed || check == LineCheck::unchanged);
}

std::string short_commit(const std::string& commit) {
  // The first 12 characters of the commit id, or the whole id when it is shorter.
  return commit.substr(0, 12);
}

// --- JSON -----------------------------------------------------------------------------------

void write_files(JsonWriter& out, const PrReport& report) {
  out.key("files");
  out.begin_array();
  for (const ChangedFile& file : report.files) {
    out.begin_object();
    out.field("path", file.path);
    if (!file.old_path.empty()) {
      // old_path appears only when the file has one.
      out.field("old_path", file.old_path);
    }
    out.field("status", kind_text(file.kind));
    out.field("binary", file.binary);
    out.field("reviewed", file.reviewed());
    if (!file.reviewed()) {
      // skip_reason appears only for unreviewed files.
      out.field("skip_reason", file.skip_reason);
    }
    out.field("language", file.language);
    // Counts the entries of changed_lines, the lines the change adds in the new file.
    out.field("added_lines", static_cast<std::uint64_t>(file.changed_lines.size()));
    out.end_object();
  }
  out.end_array();
}

void write_blast(JsonWriter& out, const PrReport& report) {
  out.key("blast_radius");
  out.begin_object();
  out.field("max_depth", report.max_impact_depth);
  out.field("reached", reached_files(report.blast, report.files));
  out.key("files");
  out.begin_array();
  for (const BlastEntry& entry : report.blast) {
    out.begin_object();
    out.field("file", entry.file);
    out.field("total", static_cast<std::uint64_t>(entry.total()));
    out.key("dependents");
    out.begin_object();
    for (const auto& [depth, files] : entry.dependents) {
      // Each depth becomes an object key written as its decimal text, e.g. "1" for direct
      // dependents.
      out.field(std::to_string(depth), files);
    }
    out.end_object();
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

void write_parts(JsonWriter& out, const PrReport& report) {
  out.key("parts");
  out.begin_object();
  out.field("count", static_cast<std::uint64_t>(report.parts.size()));
  out.field("max_prompt_chars", static_cast<std::uint64_t>(report.max_prompt_chars));
  out.key("list");
  out.begin_array();
  for (const PartOutcome& part : report.parts) {
    out.begin_object();
    out.field("files", part.files);
    out.field("prompt_chars", static_cast<std::uint64_t>(part.prompt_chars));
    out.field("requests", part.requests);
    out.field("succeeded", part.succeeded);
    // A succeeded part shows neither error nor validation_errors, since both are written only when
    // non-empty.
    if (!part.error.empty()) {
      out.field("error", part.error);
    }
    if (!part.validation_errors.empty()) {
      out.key("validation_errors");
      out.begin_array();
      for (const FieldError& error : part.validation_errors) {
        out.begin_object();
        out.field("path", error.path);
        out.field("message", error.message);
        out.end_object();
      }
      out.end_array();
    }
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

// --- Markdown -------------------------------------------------------------------------------

constexpr std::array<std::string_view, 5> kSeverityHeadings = {"Critical", "High", "Medium", "Low",
                                                               "Info"};

// The empty text means append_issue and to_pr_rdjsonl add no Note for changed lines or for issues
// that name no line.
std::string_view check_note(LineCheck check) {
  switch (check) {
    case LineCheck::unchanged:
      return "the line given is not changed by this pull request";
    case LineCheck::outside:
      return "the line given is outside the file";
    case LineCheck::not_changed:
      return "the file is not part of the reviewed change";
    case LineCheck::changed:
    case LineCheck::no_line:
      break;
  }
  return {};
}

void append_paragraphs(std::string& out, const std::string& text) {
  std::size_t start = 0;
  // The `<=` lets a text ending in "\n\n" reach a last, empty slice, which is skipped; runs of
  // blank lines give empty slices that are skipped too, so "a\n\n\n\nb" yields "a" and "b".
  while (start <= text.size()) {
    const auto end = text.find("\n\n", start);
    // When no separator is left, npos as the count takes the rest of the text.
    const std::string_view paragraph =
        std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    if (!paragraph.empty()) {
      reports::append_markdown_text(out, paragraph);
      out += "\n\n";
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

void append_issue(std::string& out, const PRIssueSchema& issue, LineCheck check) {
  out += "- **";
  reports::append_markdown_text(out, issue.title);
  out += "** (";
  out += type_word(issue.issue_type);
  out += ") in ";
  // 0 is passed when has_place is false, while the shown text still carries the line number the
  // model gave.
  const int line = has_place(issue, check) ? static_cast<int>(*issue.line_number) : 0;
  std::string shown = issue.file_path;
  if (issue.line_number) {
    shown += ':';
    shown += std::to_string(*issue.line_number);
  }
  reports::append_markdown_link(out, shown, issue.file_path, line);
  out += "\n  ";
  reports::append_markdown_text(out, issue.description);
  out += '\n';
  if (!issue.suggestion.empty()) {
    out += "  *Suggestion:* ";
    reports::append_markdown_text(out, issue.suggestion);
    out += '\n';
  }
  if (const std::string_view note = check_note(check); !note.empty()) {
    out += "  *Note:* ";
    out += note;
    out += ".\n";
  }
}

void append_list(std::string& out, std::string_view heading,
                 const std::vector<std::string>& items) {
  // An empty list writes nothing, not even its heading.
  if (items.empty()) return;
  out += "### ";
  out += heading;
  out += "\n\n";
  for (const std::string& item : items) {
    out += "- ";
    reports::append_markdown_text(out, item);
    out += '\n';
  }
  out += '\n';
}

void append_blast_table(std::string& out, const PrReport& report) {
  out += "### Blast radius\n\n";
  if (report.blast.empty()) {
    out += "No other file of the project depends on the changed files.\n\n";
    return;
  }
  // Only direct dependents (depth 1) are named, at most five, the rest counted: eight give five
  // names and ", and 3 more"; the Dependents column counts every depth.
  constexpr std::size_t kShown = 5;
  out += "| Changed file | Dependents | Direct dependents |\n| --- | ---: | --- |\n";
  for (const BlastEntry& entry : report.blast) {
    out += "| ";
    reports::append_markdown_link(out, entry.file, entry.file);
    out += " | " + std::to_string(entry.total()) + " | ";
    const auto direct = entry.dependents.find(1);
    if (direct != entry.dependents.end()) {
      const auto& files = direct->second;
      for (std::size_t i = 0; i < files.size() && i < kShown; ++i) {
        if (i > 0) out += ", ";
        reports::append_markdown_text(out, files[i]);
      }
      if (files.size() > kShown) out += ", and " + std::to_string(files.size() - kShown) + " more";
    }
    out += " |\n";
  }
  out += '\n';
}

// --- SARIF ----------------------------------------------------------------------------------

void text_message(JsonWriter& out, std::string_view text) {
  out.begin_object();
  out.field("text", text);
  out.end_object();
}

void write_location(JsonWriter& out, const PRIssueSchema& issue, LineCheck check) {
  out.begin_object();
  out.key("physicalLocation");
  out.begin_object();
  out.key("artifactLocation");
  out.begin_object();
  out.field("uri", reports::uri_path(issue.file_path));
  out.field("uriBaseId", "%SRCROOT%");
  out.end_object();
  if (has_place(issue, check)) {
    out.key("region");
    out.begin_object();
    out.field("startLine", *issue.line_number);
    // endLine is written only when it goes past startLine, so a one-line range has startLine
    // alone.
    if (issue.line_end && *issue.line_end > *issue.line_number) {
      out.field("endLine", *issue.line_end);
    }
    out.end_object();
  }
  out.end_object();
  out.end_object();
}

}  // namespace

std::string to_pr_json(const PrReport& report) {
  std::string text;
  JsonWriter out(text, 2);
  out.begin_object();
  out.key("tool");
  out.begin_object();
  out.field("name", report.tool_name);
  out.field("version", report.tool_version);
  out.end_object();
  out.field("complete", report.complete);
  // incomplete_reason is written only for an incomplete report.
  if (!report.complete) {
    out.field("incomplete_reason", report.incomplete_reason);
  }
  out.field("base", report.base);
  out.field("merge_base", report.merge_base);
  out.field("scope", scope_text(report.scope));
  out.key("settings");
  out.begin_object();
  out.field("provider", report.provider);
  out.field("model", report.model);
  out.field("model_analysis", report.model_analysis);
  out.end_object();
  write_files(out, report);
  write_blast(out, report);
  write_parts(out, report);
  out.key("result");
  if (report.result) {
    // Written through the record facility, so its keys follow PRAnalysisResultSchema; null when no
    // part answered or no model was called.
    out.any(record::to_json(*report.result));
  } else {
    out.null();
  }
  out.key("issue_lines");
  out.begin_array();
  // issue_lines[i] is the check for result.issues[i].
  for (const LineCheck check : report.line_checks) out.value(line_check_text(check));
  out.end_array();
  out.key("usage");
  reports::write_usage(out, report.usage);
  if (report.tool_calls) {
    out.key("tool_calls");
    reports::write_tool_calls(out, *report.tool_calls);
  }
  out.field("elapsed_seconds", report.elapsed_seconds);
  out.end_object();
  text.push_back('\n');
  return text;
}

std::string to_pr_markdown(const PrReport& report) {
  std::string out = "## Pull-request review\n\n";
  if (!report.model_analysis) {
    out +=
        "> **Model analysis was off.** No model was called: this comment lists the change and "
        "how far it reaches only.\n\n";
  }
  if (!report.complete) {
    out += "> **This review is incomplete.** ";
    reports::append_markdown_text(out, report.incomplete_reason);
    out += "\n\n";
  }
  if (report.result) {
    const PRAnalysisResultSchema& result = *report.result;
    out += "**Recommendation:** ";
    reports::append_markdown_text(out, result.approval_recommendation);
    char risk[32];
    // One decimal place: a score of 7 is shown as "7.0".
    std::snprintf(risk, sizeof risk, "%.1f", result.risk_score);
    out += " · **Risk score:** " + std::string(risk) + "/10 · **Issues:** " +
           std::to_string(result.issues.size());
    if (report.parts.size() > 1)
      out += " · reviewed in " + std::to_string(report.parts.size()) + " parts";
    out += "\n\n";
    if (!result.summary.empty()) {
      out += "### Summary\n\n";
      append_paragraphs(out, result.summary);
    }
    if (!result.issues.empty()) out += "### Issues\n\n";
    // Issues are grouped under the five headings by severity rank, each group keeping the merged
    // order; the index i, not the position in the group, goes to check_of so each check stays with
    // its issue.
    for (std::size_t rank = 0; rank < kSeverityHeadings.size(); ++rank) {
      std::vector<std::size_t> indices;
      for (std::size_t i = 0; i < result.issues.size(); ++i) {
        if (severity::rank(result.issues[i].severity) == rank) indices.push_back(i);
      }
      // A severity with no issues gets no heading.
      if (indices.empty()) continue;
      out += "#### " + std::string(kSeverityHeadings[rank]) + " (" +
             std::to_string(indices.size()) + ")\n\n";
      for (const std::size_t i : indices) append_issue(out, result.issues[i], check_of(report, i));
      out += '\n';
    }
    append_list(out, "Positive points", result.positive_points);
    append_list(out, "General suggestions", result.general_suggestions);
  }
  append_blast_table(out, report);

  std::vector<const ChangedFile*> skipped;
  for (const ChangedFile& file : report.files) {
    // Unreviewed files go into a collapsed block with their skip reasons; the block is left out
    // when every file was reviewed.
    if (!file.reviewed()) skipped.push_back(&file);
  }
  if (!skipped.empty()) {
    out += "<details><summary>Files not reviewed (" + std::to_string(skipped.size()) +
           ")</summary>\n\n";
    for (const ChangedFile* file : skipped) {
      out += "- ";
      reports::append_markdown_text(out, file->path);
      out += " (" + file->skip_reason + ")\n";
    }
    out += "\n</details>\n\n";
  }
  out += "<sub>";
  reports::append_markdown_text(out, report.tool_name + " " + report.tool_version);
  out += " · base ";
  reports::append_markdown_text(out, report.base);
  out += " (" + short_commit(report.merge_base) + ") · " + std::to_string(report.files.size()) +
         " files changed · " + std::to_string(report.usage.calls) + " model calls</sub>\n";
  return out;
}

std::string to_pr_rdjsonl(const PrReport& report) {
  std::string text;
  // No result gives empty output, as for an offline review or one in which every part failed.
  if (!report.result) return text;
  const auto& issues = report.result->issues;
  for (std::size_t i = 0; i < issues.size(); ++i) {
    const PRIssueSchema& issue = issues[i];
    const LineCheck check = check_of(report, i);
    std::string message = "[";
    message += severity::word(issue.severity);
    message += ' ';
    message += value_text(issue.issue_type);
    message += "] ";
    message += issue.title;
    message += ": ";
    message += issue.description;
    if (!issue.suggestion.empty()) message += "\nSuggestion: " + issue.suggestion;
    if (const std::string_view note = check_note(check); !note.empty())
      message += "\nNote: " + std::string(note) + ".";
    const bool placed = has_place(issue, check);
    const std::string code(value_text(issue.issue_type));
    reports::append_rdjsonl_diagnostic(text, {.message = message,
                                              .path = issue.file_path,
                                              .line = placed ? *issue.line_number : 0,
                                              .end_line = placed ? issue.line_end.value_or(0) : 0,
                                              .severity = severity::word(issue.severity),
                                              .source = report.tool_name,
                                              .code = code});
  }
  return text;
}

std::string to_pr_sarif(const PrReport& report) {
  std::string text;
  JsonWriter out(text, -1);
  out.begin_object();
  out.field("$schema", "https://json.schemastore.org/sarif-2.1.0.json");
  out.field("version", "2.1.0");
  out.key("runs");
  out.begin_array();
  out.begin_object();
  out.key("tool");
  out.begin_object();
  out.key("driver");
  out.begin_object();
  out.field("name", report.tool_name);
  if (!report.tool_version.empty()) {
    out.field("version", report.tool_version);
  }
  out.key("rules");
  out.begin_array();
  // One rule per issue type in enum order; ruleIndex below is the position of the issue's type in
  // this same array, so the two match.
  constexpr auto kTypes = enum_texts(PRIssueTypeEnum{});
  for (const auto& type : kTypes) {
    out.begin_object();
    out.field("id", type.second);
    out.key("shortDescription");
    text_message(out,
                 "A " + std::string(type.second) + " issue found in the pull request's change.");
    out.key("properties");
    out.begin_object();
    out.key("tags");
    out.begin_array();
    // Security rules get the "security" tag, every other type "review".
    out.value(type.second == "security" ? "security" : "review");
    out.end_array();
    out.end_object();
    out.end_object();
  }
  out.end_array();
  out.end_object();
  out.end_object();
  out.key("originalUriBaseIds");
  out.begin_object();
  out.key("%SRCROOT%");
  out.begin_object();
  out.key("description");
  text_message(out, "The root of the reviewed project.");
  out.end_object();
  out.end_object();
  out.key("results");
  out.begin_array();
  if (report.result) {
    const auto& issues = report.result->issues;
    for (std::size_t i = 0; i < issues.size(); ++i) {
      const PRIssueSchema& issue = issues[i];
      const LineCheck check = check_of(report, i);
      const std::string type = type_word(issue.issue_type);
      const std::string_view word = severity::word(issue.severity);
      out.begin_object();
      out.field("ruleId", type);
      out.key("ruleIndex");
      out.value(static_cast<std::uint64_t>(
          std::find_if(kTypes.begin(), kTypes.end(),
                       [&](const auto& entry) { return entry.first == issue.issue_type; }) -
          kTypes.begin()));
      out.field("level", reports::sarif_level(word));
      std::string message = issue.title + ": " + issue.description;
      if (!issue.suggestion.empty()) message += "\n\nSuggestion: " + issue.suggestion;
      out.key("message");
      text_message(out, message);
      out.key("locations");
      out.begin_array();
      write_location(out, issue, check);
      out.end_array();
      out.key("properties");
      out.begin_object();
      out.field("severity", word);
      out.field("lineCheck", line_check_text(check));
      if (issue.issue_type == PRIssueTypeEnum::SECURITY) {
        // The score comes from the severity word and is given only for security issues.
        out.field("security-severity", reports::security_severity_score(word));
      }
      out.end_object();
      out.end_object();
    }
  }
  out.end_array();
  out.end_object();
  out.end_array();
  out.end_object();
  text.push_back('\n');
  return text;
}

std::size_t issues_at_or_above(const PrReport& report, std::string_view threshold) {
  const std::optional<Severity> level = severity::parse_threshold(threshold);
  // 0 when the threshold text is not understood or when there is no result.
  if (!level || !report.result) return 0;
  return static_cast<std::size_t>(std::count_if(
      report.result->issues.begin(), report.result->issues.end(),
      [&](const PRIssueSchema& issue) { return severity::at_or_above(issue.severity, *level); }));
}

}  // namespace orvane::pr
