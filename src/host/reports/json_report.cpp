#include "host/reports/json_report.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "host/reports/report_summary.hpp"
#include "host/reports/severity.hpp"
#include "services/ripple_tracker.hpp"

namespace orvane::reports {
namespace {

template <typename T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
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

Json settings_json(const RunSettings& settings) {
  Json out = Json::object();
  out["provider"] = settings.provider;
  out["model"] = settings.model;
  out["model_analysis"] = settings.model_analysis;
  out["deep"] = settings.deep;
  out["thinking"] = settings.thinking;
  out["code_generation"] = settings.code_generation;
  out["jobs"] = settings.jobs;
  out["include"] = settings.include;
  out["exclude"] = settings.exclude;
  out["max_file_size"] = settings.max_file_size;
  out["fail_on"] = settings.fail_on;
  return out;
}

Json counts_json(const ReviewReport& report) {
  const FileCounts files = count_files(report);
  const SeverityTallies tallies = tally_bugs(report);
  Json out = Json::object();
  out["files_selected"] = report.files_selected;
  out["analysed"] = files.analysed;
  out["failed"] = files.failed;
  out["skipped"] = files.skipped_total;
  Json skipped = Json::object();
  for (const auto& [reason, count] : files.skipped) skipped[reason] = count;
  out["skipped_by_reason"] = std::move(skipped);
  out["bugs"] = report.bugs.size();
  Json by_severity = Json::object();
  for (std::size_t rank = 0; rank < kSeverities.size(); ++rank) {
    by_severity[std::string(kSeverities[rank])] = tallies[rank].reported;
  }
  out["bugs_by_severity"] = std::move(by_severity);
  out["suppressed"] = report.suppressed.size();
  return out;
}

Json usage_json(const ModelUsage& usage) {
  Json tokens = Json::object();
  tokens["prompt"] = usage.tokens.prompt;
  tokens["cached"] = usage.tokens.cached;
  tokens["candidates"] = usage.tokens.candidates;
  tokens["thoughts"] = usage.tokens.thoughts;
  tokens["tool_use_prompt"] = usage.tokens.tool_use_prompt;
  tokens["total"] = usage.tokens.total;
  Json out = Json::object();
  out["calls"] = usage.calls;
  out["attempts"] = usage.attempts;
  out["failed_calls"] = usage.failed_calls;
  out["tokens"] = std::move(tokens);
  return out;
}

Json analysis_json(const FileAnalysis& analysis) {
  Json dependencies = Json::array();
  for (const DependencyRecord& dependency : analysis.dependencies) {
    Json record = Json::object();
    record["import_path"] = dependency.import_path;
    record["line_number"] = dependency.line_number;
    record["exists"] = dependency.exists;
    record["resolved_path"] = dependency.resolved_path;
    dependencies.push_back(std::move(record));
  }
  Json issues = Json::array();
  for (const SecurityIssue& issue : analysis.security_issues) {
    Json record = Json::object();
    record["line_number"] = optional_value(issue.line_number);
    record["severity"] = issue.severity;
    record["description"] = issue.description;
    record["recommendation"] = issue.recommendation;
    issues.push_back(std::move(record));
  }
  Json bug_ids = Json::array();
  for (const BugPtr& bug : analysis.bugs) bug_ids.push_back(bug->id);

  Json out = Json::object();
  out["file_path"] = analysis.file_path;
  out["language"] = analysis.language;
  out["success"] = analysis.success;
  out["error"] = optional_value(analysis.error);
  out["objective"] = analysis.objective;
  out["strengths"] = analysis.strengths;
  out["risks"] = analysis.risks;
  out["suggestions"] = analysis.suggestions;
  out["inconsistencies"] = analysis.inconsistencies;
  out["security_issues"] = std::move(issues);
  out["dependencies"] = std::move(dependencies);
  out["bug_ids"] = std::move(bug_ids);
  out["analysis_markdown"] = analysis.analysis_markdown;
  return out;
}

Json structured_json(const StructuredAnalysis& structured) {
  Json out = Json::object();
  out["file_path"] = structured.file_path;
  try {
    out["analysis"] = Json::parse(structured.json);
  } catch (const Json::parse_error& error) {
    throw std::invalid_argument("structured analysis of '" + structured.file_path +
                                "': not JSON text (" + error.what() + ")");
  }
  return out;
}

Json impact_json(const ImpactAnalysis& impact) {
  Json out = Json::object();
  out["bug_id"] = impact.bug_id;
  out["source_file"] = impact.source_file;
  out["directly_impacted"] = impact.directly_impacted;
  out["transitively_impacted"] = impact.transitively_impacted;
  out["impact_chain"] = impact.impact_chain;
  return out;
}

// Always the five severities in order, whatever entries the report holds.
Json impact_report_json(const ImpactReport& report) {
  Json out = Json::object();
  for (const std::string_view severity : kSeverities) {
    Json impacts = Json::array();
    for (const auto& [key, records] : report) {
      if (key != severity) continue;
      for (const ImpactAnalysis& impact : records) impacts.push_back(impact_json(impact));
    }
    out[std::string(severity)] = std::move(impacts);
  }
  return out;
}

Json structure_json(const ProjectStructure& structure) {
  Json most = Json::array();
  for (const ProjectStructure::Dependents& entry : structure.most_depended_on) {
    Json record = Json::object();
    record["path"] = entry.path;
    record["dependents"] = entry.dependents;
    most.push_back(std::move(record));
  }
  Json out = Json::object();
  out["levels"] = structure.levels;
  out["cycles"] = structure.cycles;
  out["most_depended_on"] = std::move(most);
  return out;
}

}  // namespace

Json json_report_document(const ReviewReport& report) {
  Json doc = Json::object();
  doc["schema_version"] = kReportSchemaVersion;
  Json tool = Json::object();
  tool["name"] = report.tool_name;
  tool["version"] = report.tool_version;
  doc["tool"] = std::move(tool);
  doc["settings"] = settings_json(report.settings);
  doc["complete"] = report.complete;
  doc["incomplete_reason"] = report.complete ? Json(nullptr) : Json(report.incomplete_reason);
  // Milliseconds are all a reader needs, and a shorter number.
  doc["elapsed_seconds"] = std::round(report.elapsed_seconds * 1000.0) / 1000.0;
  doc["counts"] = counts_json(report);
  doc["usage"] = usage_json(report.usage);

  Json analyses = Json::array();
  for (const FileAnalysis* analysis :
       sorted_by_path(report.analyses,
                      [](const FileAnalysis& a) -> const std::string& { return a.file_path; })) {
    analyses.push_back(analysis_json(*analysis));
  }
  doc["analyses"] = std::move(analyses);

  Json structured = Json::array();
  for (const StructuredAnalysis* entry : sorted_by_path(
           report.structured,
           [](const StructuredAnalysis& s) -> const std::string& { return s.file_path; })) {
    structured.push_back(structured_json(*entry));
  }
  doc["structured_analyses"] = std::move(structured);

  Json bugs = Json::array();
  for (const BugPtr& bug : report.bugs) bugs.push_back(bug_to_dict(*bug));
  doc["bugs"] = std::move(bugs);

  Json suppressions = Json::array();
  for (const auto& [bug_id, suppression] : report.suppressed) {
    Json record = Json::object();
    record["bug_id"] = bug_id;
    record["source"] = suppression.source;
    record["reason"] = suppression.reason;
    record["line_number"] =
        suppression.line_number > 0 ? Json(suppression.line_number) : Json(nullptr);
    suppressions.push_back(std::move(record));
  }
  doc["suppressions"] = std::move(suppressions);

  doc["impact"] = impact_report_json(report.impact);
  doc["structure"] = structure_json(report.structure);

  Json skipped = Json::array();
  for (const SkippedFile* file : sorted_by_path(
           report.skipped, [](const SkippedFile& s) -> const std::string& { return s.path; })) {
    Json record = Json::object();
    record["path"] = file->path;
    record["reason"] = file->reason;
    skipped.push_back(std::move(record));
  }
  doc["skipped"] = std::move(skipped);
  return doc;
}

std::string to_json_report(const ReviewReport& report) {
  std::string text =
      json_report_document(report).dump(2, ' ', false, Json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

}  // namespace orvane::reports
