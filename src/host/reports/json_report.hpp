#pragma once
// The JSON report: the whole review as one versioned document (docs/report.schema.json), the
// source every other report format agrees with.
//
// Pure and thread-safe. The same report always gives the same bytes, except for the one
// "elapsed_seconds" field. Throws std::invalid_argument naming the file when a structured
// analysis is not JSON text.

#include <string>

#include "host/reports/json_writer.hpp"
#include "host/reports/review_report.hpp"
#include "models/json_values.hpp"

namespace orvane::reports {

inline constexpr int kReportSchemaVersion = 1;

// The document as text: keys in a fixed order; analyses, structured analyses and skipped files
// sorted by path; bugs in the report's order, each as bug_to_dict gives it. Indented by two
// spaces, UTF-8, ending with a newline; ill-formed UTF-8 is written as U+FFFD.
std::string to_json_report(const ReviewReport& report);

// The "usage" object of the document: calls, attempts, failed calls, tokens by kind, cache hits
// and the estimated cost.
void write_usage(JsonWriter& out, const ModelUsage& usage);

// The "tool_calls" object of the document: calls, denied, errors and the transcript.
void write_tool_calls(JsonWriter& out, const ToolCallTotals& totals);

// The same document read back as a value (for tests and tools; slower than the text).
Json json_report_document(const ReviewReport& report);

}  // namespace orvane::reports
