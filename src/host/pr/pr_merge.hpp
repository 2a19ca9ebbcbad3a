#pragma once
// Putting the answers of a change's parts together, and checking the lines the model names
// against the change.
//
// Pure functions.

#include <string>
#include <string_view>
#include <vector>

#include "host/pr/change_set.hpp"
#include "models/review_forms.hpp"

namespace orvane::pr {

// The answers of every part as one: issues concatenated in part order with duplicates (same
// file, lines, type, severity and title) dropped, the highest risk score, the most severe
// recommendation (REQUEST_CHANGES, then COMMENT, then APPROVE; any other text ranks as COMMENT
// and is kept as given), summaries joined by blank lines (a repeated one
// once), positive points and suggestions
// concatenated without repeats. REQUIRES: `answers` is not empty.
PRAnalysisResultSchema merge_answers(const std::vector<PRAnalysisResultSchema>& answers);

// 0 for APPROVE, 1 for COMMENT and unknown texts, 2 for REQUEST_CHANGES (case-insensitive).
int recommendation_rank(std::string_view recommendation);

// Where an issue's lines fall in the change.
enum class LineCheck {
  changed,      // the issue's lines include a line the change adds
  unchanged,    // inside the new file, but on lines the change leaves as they were
  outside,      // before line 1 or after the new file's last line
  no_line,      // the issue names no line
  not_changed,  // the file is not part of the change (or not reviewed)
};
std::string_view line_check_text(LineCheck check);

// One check per issue, in order.
std::vector<LineCheck> check_lines(const std::vector<PRIssueSchema>& issues,
                                   const std::vector<ChangedFile>& files);

}  // namespace orvane::pr
