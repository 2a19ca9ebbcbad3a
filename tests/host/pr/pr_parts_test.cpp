// Cutting a large diff into parts and putting the parts' answers back together; the lines the
// model names checked against the change.

#include <gtest/gtest.h>

#include "host/pr/change_set.hpp"
#include "host/pr/diff_parts.hpp"
#include "host/pr/pr_merge.hpp"
#include "host/pr/pr_prompt.hpp"

namespace orvane::pr {
namespace {

ChangedFile file_with_diff(std::string path, std::string diff) {
  ChangedFile file;
  file.path = std::move(path);
  file.diff = std::move(diff);
  return file;
}

// A minimal git file header, so parts can be searched for a file by its exact header text.
std::string header(const std::string& path) {
  return "diff --git a/" + path + " b/" + path + "\n--- a/" + path + "\n+++ b/" + path + "\n";
}

// Concatenating the parts gives every hunk line of every reviewed file once, in order.
std::string hunk_lines(const std::string& diff) {
  std::string kept;
  std::size_t at = 0;
  while (at < diff.size()) {
    const auto end = diff.find('\n', at);
    const std::string line = diff.substr(at, end - at + 1);
    if (line[0] == '+' || line[0] == '-' || line[0] == ' ') {
      if (!line.starts_with("+++") && !line.starts_with("---")) kept += line;
    }
    at = end + 1;
  }
  return kept;
}

TEST(SplitDiff, SmallChangesStayInOnePartInOrder) {
  const std::vector<ChangedFile> files = {
      file_with_diff("a.py", header("a.py") + "@@ -1 +1 @@\n-x\n+y\n"),
      file_with_diff("b.py", header("b.py") + "@@ -1 +1 @@\n-x\n+z\n"),
  };
  // A budget of 10,000 bytes is far above both diffs, so nothing needs cutting.
  const auto parts = split_diff(files, 10'000);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].files, (std::vector<std::string>{"a.py", "b.py"}));
  // A single part's diff is the files' diffs concatenated unchanged.
  EXPECT_EQ(parts[0].diff, files[0].diff + files[1].diff);
}

TEST(SplitDiff, SkippedFilesAreLeftOut) {
  std::vector<ChangedFile> files = {
      file_with_diff("gone.c", header("gone.c") + "@@ -1 +0,0 @@\n-x\n")};
  files[0].skip_reason = "deleted";
  // A file with a skip reason contributes no part, and with nothing left no part is made at all.
  EXPECT_TRUE(split_diff(files, 1000).empty());
}

TEST(SplitDiff, LargeChangesAreCutByFileThenHunkThenLineKeepingLineNumbers) {
  std::string big_hunk = "@@ -1,40 +1,40 @@\n";
  for (int i = 1; i <= 40; ++i)
    big_hunk += "-old line " + std::to_string(i) + "\n+new line " + std::to_string(i) + "\n";
  const std::vector<ChangedFile> files = {
      file_with_diff("a.py", header("a.py") + "@@ -1 +1 @@\n-x\n+y\n"),
      file_with_diff("big.py", header("big.py") + big_hunk + "@@ -90,2 +90,3 @@\n k\n+added\n k\n"),
      file_with_diff("c.py", header("c.py") + "@@ -5 +5 @@\n-x\n+z\n"),
  };
  constexpr std::size_t kBudget = 300;
  const auto parts = split_diff(files, kBudget);
  ASSERT_GT(parts.size(), 3u);
  std::string all_lines;
  std::vector<std::int64_t> big_new_lines;
  for (const DiffPart& part : parts) {
    // The limit covers the repeated file and hunk headers too, not only the body lines.
    EXPECT_LE(part.diff.size(), kBudget);
    all_lines += hunk_lines(part.diff);
    // big.py's pieces, each under the file's header.
    const auto start = part.diff.find(header("big.py"));
    if (start != std::string::npos) {
      // When `big.py` is the last file in a part, `end` is npos, and `substr` then takes the rest
      // of the part.
      const auto end = part.diff.find("diff --git", start + 1);
      const auto lines = added_lines(part.diff.substr(start, end - start));
      big_new_lines.insert(big_new_lines.end(), lines.begin(), lines.end());
    }
  }
  std::string expected;
  for (const ChangedFile& file : files) expected += hunk_lines(file.diff);
  EXPECT_EQ(all_lines, expected);
  // The recomputed headers keep every added line at its place in the new file.
  std::vector<std::int64_t> expected_lines;
  for (int i = 1; i <= 40; ++i) expected_lines.push_back(i);
  expected_lines.push_back(91);
  EXPECT_EQ(big_new_lines, expected_lines);
}

// Defaults to a medium bug with no end line, so each case sets only what it tests.
PRIssueSchema issue(std::string file, std::optional<std::int64_t> line, std::string title,
                    Severity severity = Severity::MEDIUM) {
  return {.file_path = std::move(file),
          .line_number = line,
          .line_end = std::nullopt,
          .issue_type = PRIssueTypeEnum::BUG,
          .severity = severity,
          .title = std::move(title),
          .description = "d",
          .suggestion = "s",
          .code_snippet = std::nullopt};
}

TEST(MergeAnswers, TakesTheWorstOfEveryPart) {
  PRAnalysisResultSchema first;
  first.issues = {issue("a.py", 3, "Division by zero"), issue("a.py", 9, "Shadowed name")};
  first.summary = "Part one.";
  first.risk_score = 4.5;
  first.approval_recommendation = "COMMENT";
  first.positive_points = {"Clear names"};
  PRAnalysisResultSchema second;
  second.issues = {issue("a.py", 3, "Division by zero"), issue("b.py", 1, "Leak", Severity::HIGH)};
  second.summary = "Part two.";
  second.risk_score = 7.0;
  second.approval_recommendation = "request_changes";
  second.positive_points = {"Clear names", "Tests added"};
  PRAnalysisResultSchema third;
  third.summary = "Part one.";  // a repeated summary is given once
  third.risk_score = 1.0;
  third.approval_recommendation = "APPROVE";

  // The a.py line-3 "Division by zero" appears in both first and second parts and is kept once, so
  // four issues become three, with the new "Leak" last. The highest risk score wins, and the worst
  // recommendation is kept in its original spelling.
  const auto merged = merge_answers({first, second, third});
  ASSERT_EQ(merged.issues.size(), 3u);
  EXPECT_EQ(merged.issues[2].title, "Leak");
  EXPECT_EQ(merged.risk_score, 7.0);
  EXPECT_EQ(merged.approval_recommendation, "request_changes");
  // Summaries are joined with a blank line; the third part's repeat of "Part one." is not added
  // again.
  EXPECT_EQ(merged.summary, "Part one.\n\nPart two.");
  EXPECT_EQ(merged.positive_points, (std::vector<std::string>{"Clear names", "Tests added"}));
}

TEST(RecommendationRank, OrdersTheThreeWordsAndKeepsUnknownAsComment) {
  EXPECT_LT(recommendation_rank("APPROVE"), recommendation_rank("COMMENT"));
  // The padded upper-case word ranks above COMMENT, so surrounding spaces do not hide it.
  EXPECT_LT(recommendation_rank("COMMENT"), recommendation_rank(" REQUEST_CHANGES "));
  EXPECT_EQ(recommendation_rank("maybe"), recommendation_rank("COMMENT"));
}

TEST(CheckLines, MarksWhereEachIssueFalls) {
  ChangedFile file = file_with_diff("a.py", "");
  // The file has ten lines, of which 4 and 5 changed.
  file.new_line_count = 10;
  file.changed_lines = {4, 5};
  ChangedFile deleted = file_with_diff("gone.py", "");
  deleted.skip_reason = "deleted";
  auto range = issue("a.py", 2, "range");
  range.line_end = 4;
  auto past_end = issue("a.py", 9, "past end");
  past_end.line_end = 11;
  const std::vector<std::pair<PRIssueSchema, LineCheck>> cases = {
      {issue("a.py", 4, "on a changed line"), LineCheck::changed},
      {range, LineCheck::changed},
      {issue("a.py", 7, "unchanged"), LineCheck::unchanged},
      {issue("a.py", 11, "after the end"), LineCheck::outside},
      {issue("a.py", 0, "line zero"), LineCheck::outside},
      {past_end, LineCheck::outside},
      {issue("a.py", std::nullopt, "no line"), LineCheck::no_line},
      {issue("b.py", 1, "another file"), LineCheck::not_changed},
      {issue("gone.py", 1, "a deleted file"), LineCheck::not_changed},
  };
  std::vector<PRIssueSchema> issues;
  for (const auto& [entry, expected] : cases) issues.push_back(entry);
  // One check per issue, in the order the issues were given.
  const auto checks = check_lines(issues, {file, deleted});
  ASSERT_EQ(checks.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(checks[i], cases[i].second) << cases[i].first.title;
}

TEST(RetryPrompt, ListsEveryFieldOfTheValidationError) {
  // The original prompt comes first, then one "- field: message" line per validation error.
  const std::string text = retry_prompt(
      "PROMPT", {{"summary", "missing required field"}, {"issues[0].severity", "unknown value"}});
  EXPECT_TRUE(text.starts_with("PROMPT\n"));
  EXPECT_NE(text.find("- summary: missing required field"), std::string::npos);
  EXPECT_NE(text.find("- issues[0].severity: unknown value"), std::string::npos);
}

}  // namespace
}  // namespace orvane::pr
