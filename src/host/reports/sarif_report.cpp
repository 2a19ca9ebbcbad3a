#include "host/reports/sarif_report.hpp"

#include <array>

#include "host/reports/severity.hpp"
#include "host/reports/uri_text.hpp"

namespace orvane::reports {
namespace {

constexpr std::string_view kSchemaUri = "https://json.schemastore.org/sarif-2.1.0.json";
constexpr std::string_view kRootBase = "%SRCROOT%";
constexpr std::string_view kFingerprintKey = "orvaneBugId/v1";

struct Rule {
  std::string_view id;
  std::string_view name;
  std::string_view short_description;
  std::string_view full_description;
  std::string_view help;
};

constexpr std::array<Rule, 3> kRules = {{
    {"security", "SecurityIssue", "Security issue found in a file.",
     "A security weakness the review found in this file, with the severity the analysis "
     "gave it. Other files that import this one, directly or not, may be exposed too.",
     "Read the description and the recommendation, fix the code, and check the files listed as "
     "related locations: they import this file and may pass it unsafe input. To accept the "
     "finding, add \"orvane-ignore: <bug id> <reason>\" in this file or list it in a baseline."},
    {"risk", "ReviewRisk", "Risk found in a file.",
     "A risk the analysis of this file reported (a fault waiting to happen, fragile code or a "
     "missing check), with a severity read from its wording.",
     "Decide whether the risk is real; if it is, make the code handle the case. To accept it, "
     "add \"orvane-ignore: <bug id> <reason>\" in this file or list it in a baseline."},
    {"inconsistency", "CrossFileInconsistency",
     "Inconsistency between a file and the files it uses.",
     "The file disagrees with a file it depends on (a signature, a type, a contract or a "
     "convention), as the analysis of the file and its dependencies found.",
     "Compare this file with the dependency the description names and make them agree. To "
     "accept it, add \"orvane-ignore: <bug id> <reason>\" in this file or list it in a "
     "baseline."},
}};

Json text_message(std::string_view text) {
  Json message = Json::object();
  message["text"] = text;
  return message;
}

Json rule_json(const Rule& rule) {
  Json out = Json::object();
  out["id"] = rule.id;
  out["name"] = rule.name;
  out["shortDescription"] = text_message(rule.short_description);
  out["fullDescription"] = text_message(rule.full_description);
  out["help"] = text_message(rule.help);
  Json properties = Json::object();
  properties["tags"] = rule.id == "security" ? Json::array({"security"}) : Json::array({"review"});
  out["properties"] = std::move(properties);
  return out;
}

Json physical_location(std::string_view path, int line) {
  Json artifact = Json::object();
  artifact["uri"] = uri_path(path);
  artifact["uriBaseId"] = kRootBase;
  Json physical = Json::object();
  physical["artifactLocation"] = std::move(artifact);
  if (line > 0) {
    Json region = Json::object();
    region["startLine"] = line;
    physical["region"] = std::move(region);
  }
  return physical;
}

// An inline suppression's comment sits in the bug's own file, so its location is that file.
Json suppression_json(const Suppression& suppression, std::string_view file_path) {
  Json out = Json::object();
  out["kind"] = suppression.source == "inline" ? "inSource" : "external";
  std::string justification = suppression.reason;
  if (justification.empty()) {
    justification = suppression.source == "inline" ? "Suppressed by an orvane-ignore comment."
                                                   : "Listed in the baseline.";
  }
  out["justification"] = std::move(justification);
  if (suppression.source == "inline" && suppression.line_number > 0) {
    Json location = Json::object();
    location["physicalLocation"] = physical_location(file_path, suppression.line_number);
    out["location"] = std::move(location);
  }
  return out;
}

Json result_json(const ReviewReport& report, const BugIdentifier& bug) {
  Json out = Json::object();
  out["ruleId"] = bug.bug_type;
  for (std::size_t index = 0; index < kRules.size(); ++index) {
    if (kRules[index].id == bug.bug_type) out["ruleIndex"] = index;
  }
  out["level"] = sarif_level(bug.severity);
  std::string message = bug.description;
  if (!bug.recommendation.empty()) message += "\n\nRecommendation: " + bug.recommendation;
  out["message"] = text_message(message);

  Json location = Json::object();
  location["physicalLocation"] = physical_location(bug.file_path, bug.line_number.value_or(0));
  out["locations"] = Json::array({std::move(location)});

  Json fingerprints = Json::object();
  fingerprints[std::string(kFingerprintKey)] = bug.id;
  out["fingerprints"] = fingerprints;
  out["partialFingerprints"] = std::move(fingerprints);

  if (!bug.impacted_files.empty()) {
    Json related = Json::array();
    int id = 1;
    for (const std::string& file : bug.impacted_files) {
      Json entry = Json::object();
      entry["id"] = id++;
      entry["physicalLocation"] = physical_location(file, 0);
      entry["message"] = text_message("Reached by " + bug.id + " through its imports.");
      related.push_back(std::move(entry));
    }
    out["relatedLocations"] = std::move(related);
  }

  if (const auto suppression = report.suppressed.find(bug.id);
      suppression != report.suppressed.end()) {
    out["suppressions"] = Json::array({suppression_json(suppression->second, bug.file_path)});
  }

  Json properties = Json::object();
  properties["severity"] = bug.severity;
  properties["bugId"] = bug.id;
  if (bug.bug_type == "security") {
    properties["security-severity"] = security_severity_score(bug.severity);
  }
  out["properties"] = std::move(properties);
  return out;
}

}  // namespace

std::string_view sarif_level(std::string_view severity) {
  switch (severity_rank(severity)) {
    case 0:
    case 1:
      return "error";
    case 2:
      return "warning";
    default:
      return "note";
  }
}

std::string_view security_severity_score(std::string_view severity) {
  constexpr std::array<std::string_view, kSeverities.size()> kScores = {"9.0", "7.0", "5.0", "3.0",
                                                                        "1.0"};
  const std::size_t rank = severity_rank(severity);
  return rank < kScores.size() ? kScores[rank] : kScores.back();
}

Json sarif_report_document(const ReviewReport& report, std::string_view category) {
  Json driver = Json::object();
  driver["name"] = report.tool_name;
  if (!report.tool_version.empty()) driver["version"] = report.tool_version;
  if (!report.tool_information_uri.empty()) driver["informationUri"] = report.tool_information_uri;
  Json rules = Json::array();
  for (const Rule& rule : kRules) rules.push_back(rule_json(rule));
  driver["rules"] = std::move(rules);

  Json run = Json::object();
  run["tool"] = Json::object({{"driver", std::move(driver)}});
  if (!category.empty()) {
    std::string id(category);
    if (!id.ends_with('/')) id.push_back('/');
    run["automationDetails"] = Json::object({{"id", std::move(id)}});
  }
  Json base = Json::object();
  base["description"] = text_message("The root of the reviewed project.");
  run["originalUriBaseIds"] = Json::object({{std::string(kRootBase), std::move(base)}});

  Json results = Json::array();
  for (const BugPtr& bug : report.bugs) results.push_back(result_json(report, *bug));
  run["results"] = std::move(results);

  Json doc = Json::object();
  doc["$schema"] = kSchemaUri;
  doc["version"] = "2.1.0";
  doc["runs"] = Json::array({std::move(run)});
  return doc;
}

std::string to_sarif_report(const ReviewReport& report, std::string_view category) {
  std::string text =
      sarif_report_document(report, category).dump(2, ' ', false, Json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

}  // namespace orvane::reports
