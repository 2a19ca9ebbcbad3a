/*
 * Combines the answers that the diff's parts got from the model into one result, and classifies
 * where each reported issue's lines fall in the change. merge_answers walks the answers in part
 * order. It uses recommendation_rank to keep the most severe recommendation and append_new to
 * gather lists without repeats. check_lines then runs over the merged issues and the change's
 * files, and line_check_text gives each classification the text the reports print.
 */
#include "host/pr/pr_merge.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "text/unicode.hpp"

namespace orvane::pr {
namespace {

// Appends each value of `from` not yet in `into`, keeping first-seen order, so repeats inside
// `from` are dropped too; each value costs a linear search of `into`.
template <class T>
void append_new(std::vector<T>& into, const std::vector<T>& from) {
  for (const T& value : from) {
    if (std::find(into.begin(), into.end(), value) == into.end()) into.push_back(value);
  }
}

}  // namespace

int recommendation_rank(std::string_view recommendation) {
  // Trimmed and lowercased first, so " Approve " and "APPROVE" both rank 0.
  const std::string word = text::to_lower(text::trim(recommendation));
  if (word == "approve") return 0;
  if (word == "request_changes") return 2;
  return 1;
}

PRAnalysisResultSchema merge_answers(const std::vector<PRAnalysisResultSchema>& answers) {
  // Copying the first answer keeps its other fields and seeds risk_score and the recommendation,
  // which the loop only raises; the four gathered fields are cleared so the first answer is not
  // counted twice when the loop reaches it.
  PRAnalysisResultSchema merged = answers.front();
  merged.issues.clear();
  merged.summary.clear();
  merged.positive_points.clear();
  merged.general_suggestions.clear();
  using Key = std::tuple<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>,
                         PRIssueTypeEnum, PRIssueSeverityEnum, std::string>;
  // Issues equal on this key count as one; the first in part order is kept even if a later one's
  // description differs.
  std::set<Key> seen;
  std::set<std::string> summaries;
  for (const PRAnalysisResultSchema& answer : answers) {
    for (const PRIssueSchema& issue : answer.issues) {
      if (seen.emplace(issue.file_path, issue.line_number, issue.line_end, issue.issue_type,
                       issue.severity, issue.title)
              .second)
        merged.issues.push_back(issue);
    }
    if (!answer.summary.empty() && !summaries.contains(answer.summary)) {
      summaries.insert(answer.summary);
      if (!merged.summary.empty()) merged.summary += "\n\n";
      merged.summary += answer.summary;
    }
    merged.risk_score = std::max(merged.risk_score, answer.risk_score);
    if (recommendation_rank(answer.approval_recommendation) >
        recommendation_rank(merged.approval_recommendation))
      merged.approval_recommendation = answer.approval_recommendation;
    append_new(merged.positive_points, answer.positive_points);
    append_new(merged.general_suggestions, answer.general_suggestions);
  }
  return merged;
}

// not_changed breaks out to the return after the switch, which also answers for any value outside
// the enumerators.
std::string_view line_check_text(LineCheck check) {
  switch (check) {
    case LineCheck::changed:
      return "changed-line";
    case LineCheck::unchanged:
      return "unchanged-line";
    case LineCheck::outside:
      return "outside-file";
    case LineCheck::no_line:
      return "no-line";
    case LineCheck::not_changed:
      break;
  }
  return "file-not-in-change";
}

std::vector<LineCheck> check_lines(const std::vector<PRIssueSchema>& issues,
                                   const std::vector<ChangedFile>& files) {
  // The keys view the paths inside `files`, which must outlive this call; with two files of one
  // path, emplace keeps the first.
  std::map<std::string_view, const ChangedFile*> by_path;
  for (const ChangedFile& file : files) by_path.emplace(file.path, &file);
  std::vector<LineCheck> checks;
  checks.reserve(issues.size());
  for (const PRIssueSchema& issue : issues) {
    const auto found = by_path.find(issue.file_path);
    if (found == by_path.end() || !found->second->reviewed()) {
      checks.push_back(LineCheck::not_changed);
      continue;
    }
    if (!issue.line_number) {
      checks.push_back(LineCheck::no_line);
      continue;
    }
    const ChangedFile& file = *found->second;
    const std::int64_t first = *issue.line_number;
    const std::int64_t last = std::max(first, issue.line_end.value_or(first));
    if (first < 1 || last > file.new_line_count) {
      checks.push_back(LineCheck::outside);
      continue;
    }
    const auto at = std::lower_bound(file.changed_lines.begin(), file.changed_lines.end(), first);
    checks.push_back(at != file.changed_lines.end() && *at <= last ? LineCheck::changed
                                                                   : LineCheck::unchanged);
  }
  return checks;
}

}  // namespace orvane::pr
