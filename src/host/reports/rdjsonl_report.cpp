#include "host/reports/rdjsonl_report.hpp"

#include "host/reports/severity.hpp"
#include "models/json_values.hpp"

namespace orvane::reports {

std::string_view rdjsonl_severity(std::string_view severity) {
  switch (severity_rank(severity)) {
    case 0:
    case 1:
      return "ERROR";
    case 2:
      return "WARNING";
    default:
      return "INFO";
  }
}

std::string to_rdjsonl_report(const ReviewReport& report) {
  std::string out;
  for (const BugPtr& bug : report.bugs) {
    if (report.suppressed.contains(bug->id)) continue;
    std::string message = "[" + bug->severity + " " + bug->bug_type + "] " + bug->description;
    if (!bug->recommendation.empty()) message += "\nRecommendation: " + bug->recommendation;

    Json location = Json::object();
    location["path"] = bug->file_path;
    if (bug->line_number.value_or(0) > 0) {
      location["range"] = Json::object({{"start", Json::object({{"line", *bug->line_number}})}});
    }
    Json diagnostic = Json::object();
    diagnostic["message"] = std::move(message);
    diagnostic["location"] = std::move(location);
    diagnostic["severity"] = rdjsonl_severity(bug->severity);
    diagnostic["source"] = Json::object({{"name", report.tool_name}});
    diagnostic["code"] = Json::object({{"value", bug->id}});
    out += diagnostic.dump(-1, ' ', false, Json::error_handler_t::replace);
    out.push_back('\n');
  }
  return out;
}

}  // namespace orvane::reports
