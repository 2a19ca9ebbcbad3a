/*
 * Builds a SARIF 2.1.0 log as one compact JSON text. to_sarif_report writes the driver with the
 * fixed rule table, the optional category and the source-root base, then calls write_result for
 * each bug in registry order. write_result links the bug to its rule and writes its location
 * relative to the root base. It also fingerprints the bug by its identifier, lists the files it
 * reaches as related locations, and adds a suppression object when suppression_index finds the
 * bug. sarif_level and security_severity_score turn severity words into SARIF's level and score.
 */
#include "host/reports/sarif_report.hpp"

#include <array>

#include "host/reports/json_writer.hpp"
#include "host/reports/report_summary.hpp"
#include "host/reports/severity.hpp"
#include "host/reports/uri_text.hpp"

namespace orvane::reports {
namespace {

constexpr std::string_view kSchemaUri = "https://json.schemastore.org/sarif-2.1.0.json";
// The same base name is the uriBaseId of every location and the key declared under
// originalUriBaseIds. The two must match for consumers to resolve the relative URIs.
constexpr std::string_view kRootBase = "%SRCROOT%";
// Both fingerprint maps carry the bug identifier under this key, so a result keeps its identity
// from one run to the next.
constexpr std::string_view kFingerprintKey = "orvaneBugId/v1";

struct Rule {
  std::string_view id;
  std::string_view name;
  std::string_view short_description;
  std::string_view full_description;
  std::string_view help;
};

// ruleIndex is a position in this array, and the rules are written in this order. Reordering or
// inserting a rule therefore shifts the index of every rule after it.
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

void text_message(JsonWriter& out, std::string_view text) {
  out.begin_object();
  out.field("text", text);
  out.end_object();
}

void write_rule(JsonWriter& out, const Rule& rule) {
  out.begin_object();
  out.field("id", rule.id);
  out.field("name", rule.name);
  out.key("shortDescription");
  text_message(out, rule.short_description);
  out.key("fullDescription");
  text_message(out, rule.full_description);
  out.key("help");
  text_message(out, rule.help);
  out.key("properties");
  out.begin_object();
  out.key("tags");
  out.begin_array();
  // Only the security rule is tagged "security"; the other two are tagged "review".
  out.value(rule.id == "security" ? "security" : "review");
  out.end_array();
  out.end_object();
  out.end_object();
}

void write_physical_location(JsonWriter& out, std::string_view path, int line) {
  out.begin_object();
  out.key("artifactLocation");
  out.begin_object();
  out.field("uri", uri_path(path));
  out.field("uriBaseId", kRootBase);
  out.end_object();
  // A line of 0 or less writes no region, which stands for the whole file. Related locations pass
  // 0 for this reason.
  if (line > 0) {
    out.key("region");
    out.begin_object();
    out.field("startLine", line);
    out.end_object();
  }
  out.end_object();
}

// An inline suppression's comment sits in the bug's own file, so its location is that file.
void write_suppression(JsonWriter& out, const Suppression& suppression,
                       std::string_view file_path) {
  const bool in_source = suppression.source == "inline";
  out.begin_object();
  out.field("kind", in_source ? "inSource" : "external");
  out.key("justification");
  // An empty reason, which is how apply_suppressions leaves a baseline entry, gets a fixed
  // justification, so the field is never blank.
  if (!suppression.reason.empty()) {
    out.value(suppression.reason);
  } else {
    out.value(in_source ? "Suppressed by an orvane-ignore comment." : "Listed in the baseline.");
  }
  // Only an inline comment with a known line gets a location, and that location is in the bug's
  // own file.
  if (in_source && suppression.line_number > 0) {
    out.key("location");
    out.begin_object();
    out.key("physicalLocation");
    write_physical_location(out, file_path, suppression.line_number);
    out.end_object();
  }
  out.end_object();
}

void write_result(JsonWriter& out, const BugIdentifier& bug, const Suppression* suppression) {
  out.begin_object();
  out.field("ruleId", bug.bug_type);
  // A bug type that is not in kRules gets only its ruleId, with no ruleIndex.
  for (std::size_t index = 0; index < kRules.size(); ++index) {
    if (kRules[index].id != bug.bug_type) continue;
    out.field("ruleIndex", std::uint64_t{index});
  }
  out.field("level", sarif_level(bug.severity));
  // The message is the description, followed by a blank line and the recommendation when there is
  // one.
  std::string message = bug.description;
  if (!bug.recommendation.empty()) {
    message += "\n\nRecommendation: ";
    message += bug.recommendation;
  }
  out.key("message");
  text_message(out, message);

  out.key("locations");
  out.begin_array();
  out.begin_object();
  out.key("physicalLocation");
  write_physical_location(out, bug.file_path, bug.line_number.value_or(0));
  out.end_object();
  out.end_array();

  for (const std::string_view name : {"fingerprints", "partialFingerprints"}) {
    out.key(name);
    out.begin_object();
    out.field(kFingerprintKey, bug.id);
    out.end_object();
  }

  if (!bug.impacted_files.empty()) {
    const std::string related_message = "Reached by " + bug.id + " through its imports.";
    out.key("relatedLocations");
    out.begin_array();
    // Related location ids count from 1 within each result.
    int id = 1;
    for (const std::string& file : bug.impacted_files) {
      out.begin_object();
      out.field("id", id++);
      out.key("physicalLocation");
      write_physical_location(out, file, 0);
      out.key("message");
      text_message(out, related_message);
      out.end_object();
    }
    out.end_array();
  }

  if (suppression != nullptr) {
    out.key("suppressions");
    out.begin_array();
    write_suppression(out, *suppression, bug.file_path);
    out.end_array();
  }

  out.key("properties");
  out.begin_object();
  out.field("severity", bug.severity);
  out.field("bugId", bug.id);
  // Only security bugs carry security-severity; e.g. a high security bug gets "7.0".
  if (bug.bug_type == "security") {
    out.field("security-severity", security_severity_score(bug.severity));
  }
  out.end_object();
  out.end_object();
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
  // An unknown word ranks 5, which is past the table, so it takes the last score, "1.0".
  return rank < kScores.size() ? kScores[rank] : kScores.back();
}

std::string to_sarif_report(const ReviewReport& report, std::string_view category) {
  std::string text;
  JsonWriter out(text, -1);
  out.begin_object();
  out.field("$schema", kSchemaUri);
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
  if (!report.tool_information_uri.empty()) {
    out.field("informationUri", report.tool_information_uri);
  }
  out.key("rules");
  out.begin_array();
  for (const Rule& rule : kRules) write_rule(out, rule);
  out.end_array();
  out.end_object();
  out.end_object();

  if (!category.empty()) {
    std::string id(category);
    // E.g. category "nightly" is written as "nightly/", while "nightly/" stays as it is.
    if (!id.ends_with('/')) id.push_back('/');
    out.key("automationDetails");
    out.begin_object();
    out.field("id", id);
    out.end_object();
  }
  out.key("originalUriBaseIds");
  out.begin_object();
  out.key(kRootBase);
  out.begin_object();
  out.key("description");
  text_message(out, "The root of the reviewed project.");
  out.end_object();
  out.end_object();

  out.key("results");
  out.begin_array();
  const auto suppressed = suppression_index(report);
  // Suppressed bugs are written too, each with its suppression; for every other bug the lookup
  // passes nullptr.
  for (const BugPtr& bug : report.bugs) {
    const auto suppression = suppressed.find(bug->id);
    write_result(out, *bug, suppression == suppressed.end() ? nullptr : suppression->second);
  }
  out.end_array();

  out.end_object();
  out.end_array();
  out.end_object();
  text.push_back('\n');
  return text;
}

Json sarif_report_document(const ReviewReport& report, std::string_view category) {
  // Parses the text just produced, so the value matches the bytes that to_sarif_report gives.
  return Json::parse(to_sarif_report(report, category));
}

}  // namespace orvane::reports
