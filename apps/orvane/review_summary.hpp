#pragma once
// The short summary a person reads at the end of `orvane review`: files, bugs by severity, the
// worst bugs with how many files each reaches, failed and skipped files, time, model calls and
// tokens. Quiet (verbosity < 0) gives one line.

#include <ostream>

#include "host/reports/review_report.hpp"

namespace orvane::cli {

void print_summary(std::ostream& out, const reports::ReviewReport& report, int verbosity);

}  // namespace orvane::cli
