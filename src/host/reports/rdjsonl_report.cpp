/*
 * Turns a review report into reviewdog lines. to_rdjsonl_report builds each unsuppressed bug's
 * message and passes a RdjsonlDiagnostic of views into that bug to append_rdjsonl_diagnostic,
 * which maps the severity through rdjsonl_severity and writes one JSON line.
 */
#include "host/reports/rdjsonl_report.hpp"

#include "host/reports/json_writer.hpp"
#include "host/reports/report_summary.hpp"
#include "host/reports/severity.hpp"

namespace orvane::reports {

std::string_view rdjsonl_severity(std::string_view severity) {
  // Ranks 0 and 1 are critical and high. An unknown word ranks 5 and falls to the default, so
  // "urgent" gives "INFO".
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

void append_rdjsonl_diagnostic(std::string& out, const RdjsonlDiagnostic& diagnostic) {
  JsonWriter writer(out, -1);
  writer.begin_object();
  writer.field("message", diagnostic.message);
  writer.key("location");
  writer.begin_object();
  writer.field("path", diagnostic.path);
  // The range object is written only for a positive line, and its end only when it lies after the
  // start. to_rdjsonl_report passes end_line 0, so it never writes an end.
  if (diagnostic.line > 0) {
    writer.key("range");
    writer.begin_object();
    writer.key("start");
    writer.begin_object();
    writer.field("line", diagnostic.line);
    writer.end_object();
    if (diagnostic.end_line > diagnostic.line) {
      writer.key("end");
      writer.begin_object();
      writer.field("line", diagnostic.end_line);
      writer.end_object();
    }
    writer.end_object();
  }
  writer.end_object();
  writer.field("severity", rdjsonl_severity(diagnostic.severity));
  writer.key("source");
  writer.begin_object();
  writer.field("name", diagnostic.source);
  writer.end_object();
  writer.key("code");
  writer.begin_object();
  writer.field("value", diagnostic.code);
  writer.end_object();
  writer.end_object();
  // The newline closes the record, so each diagnostic is exactly one line of the stream.
  out.push_back('\n');
}

std::string to_rdjsonl_report(const ReviewReport& report) {
  std::string text;
  const auto suppressed = suppression_index(report);
  for (const BugPtr& bug : report.bugs) {
    if (suppressed.contains(bug->id)) continue;
    // E.g. "[high security] Query built from input", followed by a second line "Recommendation:
    // ..." when the bug has one.
    std::string message = "[" + bug->severity + " " + bug->bug_type + "] " + bug->description;
    if (!bug->recommendation.empty()) message += "\nRecommendation: " + bug->recommendation;

    append_rdjsonl_diagnostic(text, {.message = message,
                                     .path = bug->file_path,
                                     .line = bug->line_number.value_or(0),
                                     .end_line = 0,
                                     .severity = bug->severity,
                                     .source = report.tool_name,
                                     .code = bug->id});
  }
  return text;
}

}  // namespace orvane::reports
