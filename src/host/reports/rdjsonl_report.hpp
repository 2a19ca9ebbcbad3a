#pragma once
// The reviewdog report (rdjsonl): one Diagnostic JSON object per line, for posting the bugs on
// the changed lines of a pull request.
//
// Pure and thread-safe; the same report always gives the same bytes. Suppressed bugs are left
// out (a review comment cannot be marked as suppressed); the other bugs come in the report's
// order. A bug without a line has no range, which reviewdog takes as the whole file.

#include <string>
#include <string_view>

#include "host/reports/review_report.hpp"

namespace orvane::reports {

// Each line: {"message", "location": {"path", "range": {"start": {"line"}}}, "severity",
// "source": {"name"}, "code": {"value": bug id}}, paths as in the report (relative to the root).
std::string to_rdjsonl_report(const ReviewReport& report);

// "ERROR" for critical and high, "WARNING" for medium, "INFO" for low, info and unknown words.
std::string_view rdjsonl_severity(std::string_view severity);

}  // namespace orvane::reports
