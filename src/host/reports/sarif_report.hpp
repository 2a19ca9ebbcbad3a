#pragma once
// The SARIF 2.1.0 report, for code-scanning services.
//
// Pure and thread-safe; the same report always gives the same bytes. One run whose driver has
// one rule per bug type (security, risk, inconsistency) and one result per bug, suppressed
// bugs included with their SARIF suppression (external for a baseline, inSource for an inline
// comment). Locations are relative to the %SRCROOT% base, which the consumer sets to the
// reviewed root.

#include <string>
#include <string_view>

#include "host/reports/review_report.hpp"
#include "models/json_values.hpp"

namespace orvane::reports {

// `category` (may be empty: no automationDetails) names the analysis so that several
// analyses of one repository keep apart; it is written as automationDetails.id with a final
// "/" added when missing, which marks the whole text as the category.
// The document is written compact (SARIF logs are read by programs, and large: white space
// would double their size) and ends with a newline.
std::string to_sarif_report(const ReviewReport& report, std::string_view category);

// The same document read back as a value (for tests and tools; slower than the text).
Json sarif_report_document(const ReviewReport& report, std::string_view category);

// The SARIF level of a severity: critical and high give "error", medium "warning", low, info
// and unknown words "note".
std::string_view sarif_level(std::string_view severity);

// The security-severity score of a security bug: "9.0" critical, "7.0" high, "5.0" medium,
// "3.0" low, "1.0" info and unknown words.
std::string_view security_severity_score(std::string_view severity);

}  // namespace orvane::reports
