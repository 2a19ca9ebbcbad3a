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
  if (value) {
    out.value(*value);
  } else {
    out.null();
  }
}

// Pointers to `items` ordered by `path_of` (stable, so equal paths keep the report's order).
template <typename T, typename PathOf>
std::vector<const T*> sorted_by_path(const std::vector<T>& items, PathOf path_of) {
  std::vector<const T*> sorted;
  sorted.reserve(items.size());
  for (const T& item : items) sorted.push_back(&item);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const T* a, const T* b) { return path_of(*a) < path_of(*b); });
  return sorted;
}

void write_settings(JsonWriter& out, const RunSettings& settings) {
  out.begin_object();
  out.key("provider");
  out.value(settings.provider);
  out.key("model");
  out.value(settings.model);
  out.key("model_analysis");
  out.value(settings.model_analysis);
  out.key("deep");
  out.value(settings.deep);
  out.key("thinking");
  out.value(settings.thinking);
  out.key("code_generation");
  out.value(settings.code_generation);
  out.key("jobs");
  out.value(settings.jobs);
  out.key("include");
  out.value(settings.include);
  out.key("exclude");
  out.value(settings.exclude);
  out.key("max_file_size");
  out.value(settings.max_file_size);
  out.key("fail_on");
  out.value(settings.fail_on);
  out.end_object();
}

void write_counts(JsonWriter& out, const ReviewReport& report) {
  const FileCounts files = count_files(report);
  const SeverityTallies tallies = tally_bugs(report);
  out.begin_object();
  out.key("files_selected");
  out.value(std::uint64_t{report.files_selected});
  out.key("analysed");
  out.value(std::uint64_t{files.analysed});
  out.key("failed");
  out.value(std::uint64_t{files.failed});
  out.key("skipped");
  out.value(std::uint64_t{files.skipped_total});
  out.key("skipped_by_reason");
  out.begin_object();
  for (const auto& [reason, count] : files.skipped) {
    out.key(reason);
    out.value(std::uint64_t{count});
  }
  out.end_object();
  out.key("bugs");
  out.value(std::uint64_t{report.bugs.size()});
  out.key("bugs_by_severity");
  out.begin_object();
  for (std::size_t rank = 0; rank < kSeverities.size(); ++rank) {
    out.key(kSeverities[rank]);
    out.value(std::uint64_t{tallies[rank].reported});
  }
  out.end_object();
  out.key("suppressed");
  out.value(std::uint64_t{report.suppressed.size()});
  out.end_object();
}

void write_tool_calls(JsonWriter& out, const ToolCallTotals& totals) {
  out.begin_object();
  out.key("calls");
  out.value(std::uint64_t{totals.calls});
  out.key("denied");
  out.value(std::uint64_t{totals.denied});
  out.key("errors");
  out.value(std::uint64_t{totals.errors});
  out.key("transcript");
  out.begin_array();
  for (const ToolCallEntry& entry : totals.transcript) {
    out.begin_object();
    out.key("file");
    out.value(entry.file);
    out.key("function");
    out.value(entry.function);
    out.key("arguments");
    out.value(entry.arguments);
    out.key("status");
    out.value(entry.status);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

void write_analysis(JsonWriter& out, const FileAnalysis& analysis) {
  out.begin_object();
  out.key("file_path");
  out.value(analysis.file_path);
  out.key("language");
  out.value(analysis.language);
  out.key("success");
  out.value(analysis.success);
  out.key("error");
  optional_value(out, analysis.error);
  out.key("objective");
  out.value(analysis.objective);
  out.key("strengths");
  out.value(analysis.strengths);
  out.key("risks");
  out.value(analysis.risks);
  out.key("suggestions");
  out.value(analysis.suggestions);
  out.key("inconsistencies");
  out.value(analysis.inconsistencies);
  out.key("security_issues");
  out.begin_array();
  for (const SecurityIssue& issue : analysis.security_issues) {
    out.begin_object();
    out.key("line_number");
    optional_value(out, issue.line_number);
    out.key("severity");
    out.value(issue.severity);
    out.key("description");
    out.value(issue.description);
    out.key("recommendation");
    out.value(issue.recommendation);
    out.end_object();
  }
  out.end_array();
  out.key("dependencies");
  out.begin_array();
  for (const DependencyRecord& dependency : analysis.dependencies) {
    out.begin_object();
    out.key("import_path");
    out.value(dependency.import_path);
    out.key("line_number");
    out.value(dependency.line_number);
    out.key("exists");
    out.value(dependency.exists);
    out.key("resolved_path");
    out.value(dependency.resolved_path);
    out.end_object();
  }
  out.end_array();
  out.key("bug_ids");
  out.begin_array();
  for (const BugPtr& bug : analysis.bugs) out.value(bug->id);
  out.end_array();
  out.key("analysis_markdown");
  out.value(analysis.analysis_markdown);
  out.end_object();
}

void write_structured(JsonWriter& out, const StructuredAnalysis& structured) {
  Json analysis;
  try {
    analysis = Json::parse(structured.json);
  } catch (const Json::parse_error& error) {
    throw std::invalid_argument("structured analysis of '" + structured.file_path +
                                "': not JSON text (" + error.what() + ")");
  }
  out.begin_object();
  out.key("file_path");
  out.value(structured.file_path);
  out.key("analysis");
  out.any(analysis);
  out.end_object();
}

void write_impact(JsonWriter& out, const ImpactAnalysis& impact) {
  out.begin_object();
  out.key("bug_id");
  out.value(impact.bug_id);
  out.key("source_file");
  out.value(impact.source_file);
  out.key("directly_impacted");
  out.value(impact.directly_impacted);
  out.key("transitively_impacted");
  out.value(impact.transitively_impacted);
  out.key("impact_chain");
  out.begin_array();
  for (const ImpactLink& link : impact.impact_chain) {
    out.begin_array();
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
    out.key("path");
    out.value(entry.path);
    out.key("dependents");
    out.value(std::uint64_t{entry.dependents});
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

void write_suppressions(JsonWriter& out, const std::map<std::string, Suppression>& suppressed) {
  out.begin_array();
  for (const auto& [bug_id, suppression] : suppressed) {
    out.begin_object();
    out.key("bug_id");
    out.value(bug_id);
    out.key("source");
    out.value(suppression.source);
    out.key("reason");
    out.value(suppression.reason);
    out.key("line_number");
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

void write_usage(JsonWriter& out, const ModelUsage& usage) {
  out.begin_object();
  out.key("calls");
  out.value(usage.calls);
  out.key("attempts");
  out.value(usage.attempts);
  out.key("failed_calls");
  out.value(usage.failed_calls);
  out.key("tokens");
  out.begin_object();
  out.key("prompt");
  out.value(usage.tokens.prompt);
  out.key("cached");
  out.value(usage.tokens.cached);
  out.key("candidates");
  out.value(usage.tokens.candidates);
  out.key("thoughts");
  out.value(usage.tokens.thoughts);
  out.key("tool_use_prompt");
  out.value(usage.tokens.tool_use_prompt);
  out.key("total");
  out.value(usage.tokens.total);
  out.key("estimated_answers");
  out.value(usage.tokens.estimated_answers);
  out.end_object();
  out.key("cache_hits");
  out.value(usage.cache_hits);
  out.key("saved_tokens");
  out.value(usage.saved_tokens);
  out.key("estimated_cost_usd");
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
  JsonWriter out(text, 2);
  out.begin_object();
  out.key("schema_version");
  out.value(kReportSchemaVersion);
  out.key("tool");
  out.begin_object();
  out.key("name");
  out.value(report.tool_name);
  out.key("version");
  out.value(report.tool_version);
  out.end_object();
  out.key("settings");
  write_settings(out, report.settings);
  out.key("complete");
  out.value(report.complete);
  out.key("incomplete_reason");
  if (report.complete) {
    out.null();
  } else {
    out.value(report.incomplete_reason);
  }
  out.key("not_analysed");
  out.value(report.not_analysed);
  // Milliseconds are all a reader needs, and a shorter number.
  out.key("elapsed_seconds");
  out.value(std::round(report.elapsed_seconds * 1000.0) / 1000.0);
  out.key("counts");
  write_counts(out, report);
  out.key("usage");
  write_usage(out, report.usage);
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
    out.key("path");
    out.value(file->path);
    out.key("reason");
    out.value(file->reason);
    out.end_object();
  }
  out.end_array();
  out.end_object();
  text.push_back('\n');
  return text;
}

Json json_report_document(const ReviewReport& report) {
  return Json::parse(to_json_report(report));
}

}  // namespace orvane::reports
