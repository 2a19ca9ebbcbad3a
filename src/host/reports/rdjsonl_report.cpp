#include "host/reports/rdjsonl_report.hpp"

#include "host/reports/json_writer.hpp"
#include "host/reports/report_summary.hpp"
#include "host/reports/severity.hpp"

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
  std::string text;
  const auto suppressed = suppression_index(report);
  for (const BugPtr& bug : report.bugs) {
    if (suppressed.contains(bug->id)) continue;
    std::string message = "[" + bug->severity + " " + bug->bug_type + "] " + bug->description;
    if (!bug->recommendation.empty()) message += "\nRecommendation: " + bug->recommendation;

    JsonWriter out(text, -1);
    out.begin_object();
    out.key("message");
    out.value(message);
    out.key("location");
    out.begin_object();
    out.key("path");
    out.value(bug->file_path);
    if (bug->line_number.value_or(0) > 0) {
      out.key("range");
      out.begin_object();
      out.key("start");
      out.begin_object();
      out.key("line");
      out.value(*bug->line_number);
      out.end_object();
      out.end_object();
    }
    out.end_object();
    out.key("severity");
    out.value(rdjsonl_severity(bug->severity));
    out.key("source");
    out.begin_object();
    out.key("name");
    out.value(report.tool_name);
    out.end_object();
    out.key("code");
    out.begin_object();
    out.key("value");
    out.value(bug->id);
    out.end_object();
    out.end_object();
    text.push_back('\n');
  }
  return text;
}

}  // namespace orvane::reports
