#pragma once
// The reviewdog report (rdjsonl): one Diagnostic JSON object per line, for posting the bugs on
// the changed lines of a pull request.
//
// Pure and thread-safe; the same report always gives the same bytes. Suppressed bugs are left
// out (a review comment cannot be marked as suppressed); the other bugs come in the report's
// order. A bug without a line has no range, which reviewdog takes as the whole file.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/reports/review_report.hpp"

namespace orvane::reports {

// Each line: {"message", "location": {"path", "range": {"start": {"line"}}}, "severity",
// "source": {"name"}, "code": {"value": bug id}}, paths as in the report (relative to the root).
std::string to_rdjsonl_report(const ReviewReport& report);

// One diagnostic of the format.
struct RdjsonlDiagnostic {
  std::string_view message;
  std::string_view path;      // relative to the root
  std::int64_t line = 0;      // 0 or less: no range (the whole file)
  std::int64_t end_line = 0;  // written only when after `line`
  std::string_view severity;  // a severity word, written as rdjsonl_severity gives it
  std::string_view source;    // the tool's name
  std::string_view code;
};

// Appends `diagnostic` as one compact JSON line, with its newline, to `out`.
void append_rdjsonl_diagnostic(std::string& out, const RdjsonlDiagnostic& diagnostic);

// "ERROR" for critical and high, "WARNING" for medium, "INFO" for low, info and unknown words.
std::string_view rdjsonl_severity(std::string_view severity);

}  // namespace orvane::reports
