#pragma once
// Suppressions: bugs that are still reported, in a section of their own, but do not count
// against --fail-on. Two sources: a baseline file of bug identifiers (a past run's bugs,
// accepted as they are), and "orvane-ignore: BUG-XXXXXXXX reason" comments in the code.
//
// An inline comment suppresses a bug only when it sits in that bug's own file: a comment speaks
// for the code around it, and a file must not be able to silence findings in other files.
//
// Reading and writing functions block on the file system; the others are pure. No function
// keeps a reference to its arguments.

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/reports/review_report.hpp"

namespace orvane::reports {

inline constexpr int kBaselineVersion = 1;
inline constexpr std::string_view kInlineMarker = "orvane-ignore:";

// True for "BUG-" followed by exactly 8 upper-case hexadecimal digits.
bool is_bug_id(std::string_view text);

// The baseline of `report`: {"version": 1, "bug_ids": [...]}, every bug's identifier
// (suppressed ones included) sorted and without repeats, indented, ending with a newline.
std::string baseline_text(const ReviewReport& report);

// Writes baseline_text(report) to `path` with write_report_file (atomic; same errors).
void write_baseline(const std::string& path, const ReviewReport& report);

// The identifiers of the baseline at `path`. Throws std::runtime_error with a message naming
// the path when the file cannot be read (with the operating system's reason), is not JSON, is
// not a version-1 baseline object, or holds a value that is not a bug identifier.
std::set<std::string> read_baseline(const std::string& path);

struct InlineSuppression {
  std::string file_path;  // relative to the root, with "/"
  int line_number = 0;    // from 1
  std::string bug_id;
  std::string reason;  // the rest of the line, trimmed, without a closing "*/" or "-->"
};

// The suppression comments in `text`, the content of `file_path`, in order. A marker not
// followed by a bug identifier is not a suppression and is ignored.
std::vector<InlineSuppression> find_inline_suppressions(std::string_view file_path,
                                                        std::string_view text);

// find_inline_suppressions over each of `files` (relative to `root`), in the given order.
// Throws std::system_error naming the file when one cannot be read.
std::vector<InlineSuppression> scan_inline_suppressions(const std::filesystem::path& root,
                                                        const std::vector<std::string>& files);

// Replaces report.suppressed: every bug of the report named by an inline comment in its own
// file (source "inline", with the comment's reason and line; the first such comment wins) or,
// failing that, listed in `baseline_ids` (source "baseline").
void apply_suppressions(ReviewReport& report, const std::set<std::string>& baseline_ids,
                        const std::vector<InlineSuppression>& inline_suppressions);

// The number of bugs not suppressed whose severity is `fail_on` or more severe (critical >
// high > medium > low > info). "none" counts nothing. Throws std::invalid_argument naming the
// value for any other word.
std::size_t count_failing_bugs(const ReviewReport& report, std::string_view fail_on);

// Whether --fail-on `fail_on` fails the run: count_failing_bugs(...) > 0.
inline bool fails_threshold(const ReviewReport& report, std::string_view fail_on) {
  return count_failing_bugs(report, fail_on) > 0;
}

}  // namespace orvane::reports
