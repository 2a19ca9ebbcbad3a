#pragma once
// The Markdown report: what a person reads in a pull request or a wiki.
//
// Pure and thread-safe; the same report always gives the same bytes. Links are relative to the
// reviewed root ("path#Lline"), so they resolve when the file sits at the root or is shown by a
// host that resolves links against the repository.

#include <cstddef>
#include <string>

#include "host/reports/review_report.hpp"

namespace orvane::reports {

// How many reached files a bug lists per kind (direct, transitive) before "and N more".
inline constexpr std::size_t kReachedFilesShown = 10;

// A notice when model analysis was off or the review is incomplete, a summary table by
// severity, the unsuppressed bugs from the most to the least severe, the suppressed bugs with
// their reasons, the files that failed with their errors, and the skipped files by reason.
std::string to_markdown_report(const ReviewReport& report);

}  // namespace orvane::reports
