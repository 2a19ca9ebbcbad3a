/*
 * Builds the JSON report by streaming it through one JsonWriter into a string, one section at a
 * time, with keys in a fixed order. to_json_report drives the helpers in sequence. Each helper
 * writes one complete object or array at the spot where the caller has just written its key, so
 * every key call must be followed by exactly one helper or value call. Analyses, structured
 * analyses and skipped files are visited through vectors of pointers sorted by path, so the report
 * itself is not reordered; bugs and suppressions keep their containers' order.
 * json_report_document parses the finished text back into a Json value.
 */
#include "host/reports/json_report.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "host/reports/json_writer.hpp"
#include "host/reports/report_summary.hpp"
#include "host/reports/severity.hpp"
#include "services/ripple_tracker.hpp"

namespace orvane::reports {
namespace {

// The document is streamed rather than built as a value: for tens of thousands of analyses
// the value would cost more than the text itself.

template <typename T>
void optional_value(JsonWriter& out, const std::optional<T>& value) {
  // An absent value becomes JSON null, so the key the caller has just written always gets a value.
  if (value) {
    out.value(*value);
  } else {
    out.null();
  }
}

// Pointers to `items` ordered by `path_of` (stable, so equal paths keep the report's order).
template <typename T, typename PathOf>
std::vector<const T*> sorted_by_path(const std::vector<T>& items, PathOf path_of) {
  // The result holds pointers into `items`, so `items` must stay alive and unchanged while the
  // result is used.
  std::vector<const T*> sorted;
  sorted.reserve(items.size());
  for (const T& item : items) sorted.push_back(&item);
  // path_of is called on every comparison, so it should return a reference and not build a string.
  // Items with equal paths keep their original order: two entries for "a.py" come out in report
  // order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const T* a, const T* b) { return path_of(*a) < path_of(*b); });
  return sorted;
}

// field picks the writer overload from each setting's type, so a setting whose type changes
// changes its JSON type too.
void write_settings(JsonWriter& out, const RunSettings& settings) {
  out.begin_object();
  out.field("provider", settings.provider);
  out.field("model", settings.model);
  out.field("model_analysis", settings.model_analysis);
  out.field("deep", settings.deep);
  out.field("thinking", settings.thinking);
  out.field("code_generation", settings.code_generation);
  out.field("jobs", settings.jobs);
  out.field("include", settings.include);
  out.field("exclude", settings.exclude);
  out.field("max_file_size", settings.max_file_size);
  out.field("fail_on", settings.fail_on);
  out.end_object();
}

void write_counts(JsonWriter& out, const ReviewReport& report) {
  // All counts are derived from the report here; nothing in the report stores them.
  const FileCounts files = count_files(report);
  const SeverityTallies tallies = tally_bugs(report);
  out.begin_object();
  // The brace conversion selects the writer's unsigned overload explicitly. It would not compile
  // if the source type could narrow.
  out.field("files_selected", std::uint64_t{report.files_selected});
  out.field("analysed", std::uint64_t{files.analysed});
  out.field("failed", std::uint64_t{files.failed});
  out.field("skipped", std::uint64_t{files.skipped_total});
  out.key("skipped_by_reason");
  out.begin_object();
  // Each skip reason becomes its own key, in the order the counts container gives.
  for (const auto& [reason, count] : files.skipped) {
    out.field(reason, std::uint64_t{count});
  }
  out.end_object();
  out.field("bugs", std::uint64_t{report.bugs.size()});
  out.key("bugs_by_severity");
  out.begin_object();
  // Writes one entry per known severity, indexed by rank. Any tally past the last known severity
  // is not written here.
  for (std::size_t rank = 0; rank < kSeverities.size(); ++rank) {
    out.field(kSeverities[rank], std::uint64_t{tallies[rank].reported});
  }
  out.end_object();
  out.field("suppressed", std::uint64_t{report.suppressed.size()});
  out.end_object();
}

void write_analysis(JsonWriter& out, const FileAnalysis& analysis) {
  out.begin_object();
  out.field("file_path", analysis.file_path);
  out.field("language", analysis.language);
  out.field("success", analysis.success);
  out.key("error");
  // Written as null when the analysis has no error.
  optional_value(out, analysis.error);
  out.field("objective", analysis.objective);
  out.field("strengths", analysis.strengths);
  out.field("risks", analysis.risks);
  out.field("suggestions", analysis.suggestions);
  out.field("inconsistencies", analysis.inconsistencies);
  out.key("security_issues");
  out.begin_array();
  for (const SecurityIssue& issue : analysis.security_issues) {
    out.begin_object();
    out.key("line_number");
    // A security issue without a line number gets null.
    optional_value(out, issue.line_number);
    out.field("severity", issue.severity);
    out.field("description", issue.description);
    out.field("recommendation", issue.recommendation);
    out.end_object();
  }
  out.end_array();
  out.key("dependencies");
  out.begin_array();
  for (const DependencyRecord& dependency : analysis.dependencies) {
    out.begin_object();
    out.field("import_path", dependency.import_path);
    out.field("line_number", dependency.line_number);
    out.field("exists", dependency.exists);
    out.field("resolved_path", dependency.resolved_path);
    out.end_object();
  }
  out.end_array();
  out.key("bug_ids");
  out.begin_array();
  // Only ids are written here; the full bug objects go in the top-level "bugs" array. Each BugPtr
  // is dereferenced, so none may be null.
  for (const BugPtr& bug : analysis.bugs) out.value(bug->id);
  out.end_array();
  out.field("analysis_markdown", analysis.analysis_markdown);
  out.end_object();
}

// Parsing happens before begin_object, so a bad entry throws before any of its text is written.
// The exception leaves to_json_report, and the partial string is never returned.
void write_structured(JsonWriter& out, const StructuredAnalysis& structured) {
  Json analysis;
  try {
    analysis = Json::parse(structured.json);
  } catch (const Json::parse_error& error) {
    throw std::invalid_argument("structured analysis of '" + structured.file_path +
                                "': not JSON text (" + error.what() + ")");
  }
  out.begin_object();
  out.field("file_path", structured.file_path);
  out.key("analysis");
  // The parsed value is re-emitted through the writer rather than copied as text, so it gets the
  // document's indentation and string handling.
  out.any(analysis);
  out.end_object();
}

void write_impact(JsonWriter& out, const ImpactAnalysis& impact) {
  out.begin_object();
  out.field("bug_id", impact.bug_id);
  out.field("source_file", impact.source_file);
  out.field("directly_impacted", impact.directly_impacted);
  out.field("transitively_impacted", impact.transitively_impacted);
  out.key("impact_chain");
  out.begin_array();
  for (const ImpactLink& link : impact.impact_chain) {
    out.begin_array();
    // Each link is written as a two-element array holding its first and second entries.
    out.value(link[0]);
    out.value(link[1]);
    out.end_array();
  }
  out.end_array();
  out.end_object();
}

// Always the five severities in order, whatever entries the report holds.
void write_impact_report(JsonWriter& out, const ImpactReport& report) {
  out.begin_object();
  // Scans the whole report once per severity. Entries whose key is not a known severity are never
  // written, and every entry matching a key is appended to that key's array.
  for (const std::string_view severity : kSeverities) {
    out.key(severity);
    out.begin_array();
    for (const auto& [key, records] : report) {
      if (key != severity) continue;
      for (const ImpactAnalysis& impact : records) write_impact(out, impact);
    }
    out.end_array();
  }
  out.end_object();
}

void write_structure(JsonWriter& out, const ProjectStructure& structure) {
  // Levels and cycles are both lists of string lists, so both are written as arrays of string
  // arrays.
  const auto write_groups = [&](const std::vector<std::vector<std::string>>& groups) {
    out.begin_array();
    for (const std::vector<std::string>& group : groups) out.value(group);
    out.end_array();
  };
  out.begin_object();
  out.key("levels");
  write_groups(structure.levels);
  out.key("cycles");
  write_groups(structure.cycles);
  out.key("most_depended_on");
  out.begin_array();
  for (const ProjectStructure::Dependents& entry : structure.most_depended_on) {
    out.begin_object();
    out.field("path", entry.path);
    out.field("dependents", std::uint64_t{entry.dependents});
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

void write_suppressions(JsonWriter& out, const std::map<std::string, Suppression>& suppressed) {
  out.begin_array();
  for (const auto& [bug_id, suppression] : suppressed) {
    out.begin_object();
    out.field("bug_id", bug_id);
    out.field("source", suppression.source);
    out.field("reason", suppression.reason);
    out.key("line_number");
    // A line number of zero or less means none and is written as null.
    if (suppression.line_number > 0) {
      out.value(suppression.line_number);
    } else {
      out.null();
    }
    out.end_object();
  }
  out.end_array();
}

}  // namespace

void write_tool_calls(JsonWriter& out, const ToolCallTotals& totals) {
  out.begin_object();
  out.field("calls", std::uint64_t{totals.calls});
  out.field("denied", std::uint64_t{totals.denied});
  out.field("errors", std::uint64_t{totals.errors});
  out.key("transcript");
  out.begin_array();
  for (const ToolCallEntry& entry : totals.transcript) {
    out.begin_object();
    out.field("file", entry.file);
    out.field("function", entry.function);
    out.field("arguments", entry.arguments);
    out.field("status", entry.status);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

void write_usage(JsonWriter& out, const ModelUsage& usage) {
  out.begin_object();
  out.field("calls", usage.calls);
  out.field("attempts", usage.attempts);
  out.field("failed_calls", usage.failed_calls);
  out.key("tokens");
  out.begin_object();
  out.field("prompt", usage.tokens.prompt);
  out.field("cached", usage.tokens.cached);
  out.field("candidates", usage.tokens.candidates);
  out.field("thoughts", usage.tokens.thoughts);
  out.field("tool_use_prompt", usage.tokens.tool_use_prompt);
  out.field("total", usage.tokens.total);
  out.field("estimated_answers", usage.tokens.estimated_answers);
  out.end_object();
  out.field("cache_hits", usage.cache_hits);
  out.field("saved_tokens", usage.saved_tokens);
  out.key("estimated_cost_usd");
  // Example: 0.12345678 becomes round(123456.78) / 1e6, which is 0.123457.
  if (usage.estimated_cost) {
    // Micro-dollars: enough for any price list, and stable from run to run.
    out.value(std::round(*usage.estimated_cost * 1e6) / 1e6);
  } else {
    out.null();
  }
  out.end_object();
}

std::string to_json_report(const ReviewReport& report) {
  std::string text;
  // Two spaces per level; JsonWriter also has a compact form that is not used here.
  JsonWriter out(text, 2);
  out.begin_object();
  out.field("schema_version", kReportSchemaVersion);
  out.key("tool");
  out.begin_object();
  out.field("name", report.tool_name);
  out.field("version", report.tool_version);
  out.end_object();
  out.key("settings");
  write_settings(out, report.settings);
  out.field("complete", report.complete);
  out.key("incomplete_reason");
  // Null whenever the report is complete, even if incomplete_reason holds text.
  if (report.complete) {
    out.null();
  } else {
    out.value(report.incomplete_reason);
  }
  out.field("not_analysed", report.not_analysed);
  // Milliseconds are all a reader needs, and a shorter number.
  out.field("elapsed_seconds", std::round(report.elapsed_seconds * 1000.0) / 1000.0);
  out.key("counts");
  write_counts(out, report);
  out.key("usage");
  write_usage(out, report.usage);
  // When there are no tool-call totals, the key is left out entirely rather than written as null.
  if (report.tool_calls) {
    out.key("tool_calls");
    write_tool_calls(out, *report.tool_calls);
  }

  out.key("analyses");
  out.begin_array();
  for (const FileAnalysis* analysis :
       sorted_by_path(report.analyses,
                      [](const FileAnalysis& a) -> const std::string& { return a.file_path; })) {
    write_analysis(out, *analysis);
  }
  out.end_array();

  out.key("structured_analyses");
  out.begin_array();
  for (const StructuredAnalysis* entry : sorted_by_path(
           report.structured,
           [](const StructuredAnalysis& s) -> const std::string& { return s.file_path; })) {
    write_structured(out, *entry);
  }
  out.end_array();

  out.key("bugs");
  out.begin_array();
  // bug_to_dict builds a Json value for each bug, which any then streams in place.
  for (const BugPtr& bug : report.bugs) out.any(bug_to_dict(*bug));
  out.end_array();

  out.key("suppressions");
  write_suppressions(out, report.suppressed);
  out.key("impact");
  write_impact_report(out, report.impact);
  out.key("structure");
  write_structure(out, report.structure);

  out.key("skipped");
  out.begin_array();
  for (const SkippedFile* file : sorted_by_path(
           report.skipped, [](const SkippedFile& s) -> const std::string& { return s.path; })) {
    out.begin_object();
    out.field("path", file->path);
    out.field("reason", file->reason);
    out.end_object();
  }
  out.end_array();
  out.end_object();
  // The writer ends after the closing brace, so the final newline is added here.
  text.push_back('\n');
  return text;
}

Json json_report_document(const ReviewReport& report) {
  // Writes the whole text and then parses it again, so this costs more than to_json_report alone.
  return Json::parse(to_json_report(report));
}

}  // namespace orvane::reports
