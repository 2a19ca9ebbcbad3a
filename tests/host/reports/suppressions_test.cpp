// Baselines, inline orvane-ignore comments, and what --fail-on counts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/reports/suppressions.hpp"
#include "sample_report.hpp"
#include "support/temp_dir.hpp"

namespace orvane::reports {
namespace {

namespace fs = std::filesystem;

// Calls read_baseline and turns the std::runtime_error it throws into its message, or "no error"
// when it returns, so each bad-baseline case compares a single string; any other exception type
// escapes and fails the test.
std::string read_baseline_error(const std::string& path) {
  try {
    (void)read_baseline(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

// Builds a shared BugIdentifier with the given id, file and severity and a fixed bug_type, which
// is all the suppression and threshold tests below need to vary.
BugPtr bug(std::string id, std::string file, std::string severity) {
  auto record = std::make_shared<BugIdentifier>();
  record->id = std::move(id);
  record->file_path = std::move(file);
  record->severity = std::move(severity);
  record->bug_type = "risk";
  return record;
}

// Writing a baseline and reading it back must give exactly the set of ids in report.bugs. Applying
// that set with no inline comments must then mark every bug as suppressed by "baseline", so even
// "info", the lowest threshold, finds nothing to fail on.
TEST(SuppressionsTest, BaselineRoundTripSuppressesEveryBugItHolds) {
  const testing::TempDir dir;
  ReviewReport report = testing::sample_report();
  const std::string path = (dir.path() / "baseline.json").string();
  write_baseline(path, report);
  const std::set<std::string> ids = read_baseline(path);

  std::set<std::string> expected;
  for (const BugPtr& b : report.bugs) expected.insert(b->id);
  EXPECT_EQ(ids, expected);

  apply_suppressions(report, ids, {});
  EXPECT_EQ(report.suppressed.size(), report.bugs.size());
  for (const auto& [id, suppression] : report.suppressed) EXPECT_EQ(suppression.source, "baseline");
  EXPECT_FALSE(fails_threshold(report, "info"));
}

TEST(SuppressionsTest, BadBaselinesAreNamedErrors) {
  const testing::TempDir dir;
  const auto path = [&](const char* name, const char* content) {
    return dir.write(name, content).string();
  };
  const std::string missing = (dir.path() / "missing.json").string();
  const std::string prefix = "baseline '";
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, prefix + missing + "': cannot read it: No such file or directory"},
      {path("a.json", "[1,"), ""},
      {path("b.json", R"(["BUG-12345678"])"), "': expected {\"version\": 1, \"bug_ids\": [...]}"},
      {path("c.json", R"({"version": 2, "bug_ids": []})"),
       "': version 2 is not supported (expected {\"version\": 1, \"bug_ids\": [...]})"},
      {path("d.json", R"({"version": 1, "bug_ids": ["BUG-1234567g"]})"),
       "': \"BUG-1234567g\" is not a bug identifier (BUG- and 8 hexadecimal digits)"},
  };
  for (const auto& c : cases) {
    const std::string error = read_baseline_error(c.path);
    // Each case's message takes one of three forms. An empty message stands for a parse error
    // whose detail comes from the JSON parser, so only the "not JSON: " prefix is checked. A
    // message that already starts with the prefix is compared whole; this is the missing file,
    // whose text embeds its own path. Any other message gets the prefix and path put in front,
    // e.g. "baseline '<dir>/b.json': expected {...}".
    if (c.message.empty()) {
      EXPECT_TRUE(error.starts_with(prefix + c.path + "': not JSON: ")) << error;
    } else if (c.message.starts_with(prefix)) {
      EXPECT_EQ(error, c.message);
    } else {
      EXPECT_EQ(error, prefix + c.path + c.message);
    }
  }
}

TEST(SuppressionsTest, InlineCommentsAreFoundWithTheirReasonAndLine) {
  // Every text line tests one rule. A reason loses its surrounding spaces. No space is needed
  // after the colon. A non-ASCII reason is kept as written. Lowercase hex and a ninth digit are
  // rejected, and so is a marker without an id. Two markers on one text line give two entries,
  // each reason stopping at the next marker. The final line has no newline.
  const std::string text =
      "import os\n"
      "x = 1  # orvane-ignore: BUG-0123ABCD  checked by the caller  \n"
      "/* orvane-ignore:BUG-FFFFFFFF */\n"
      "<!-- orvane-ignore: BUG-00000001 générée — voir ticket -->\n"
      "# orvane-ignore: BUG-0123abcd lower case is not an identifier\n"
      "# orvane-ignore: BUG-0123ABCDE too long\n"
      "# orvane-ignore: see below\n"
      "# orvane-ignore: BUG-AAAAAAAA one orvane-ignore: BUG-BBBBBBBB two\n"
      "# orvane-ignore: BUG-CCCCCCCC";
  const std::vector<InlineSuppression> found = find_inline_suppressions("src/a b.py", text);
  const std::vector<std::tuple<int, std::string, std::string>> expected = {
      {2, "BUG-0123ABCD", "checked by the caller"},
      {3, "BUG-FFFFFFFF", ""},
      {4, "BUG-00000001", "générée — voir ticket"},
      {8, "BUG-AAAAAAAA", "one"},
      {8, "BUG-BBBBBBBB", "two"},
      {9, "BUG-CCCCCCCC", ""},
  };
  // The tuples are gathered in the order returned, so the comparison also requires results in text
  // order and, within one line, left to right.
  std::vector<std::tuple<int, std::string, std::string>> actual;
  for (const InlineSuppression& s : found) {
    EXPECT_EQ(s.file_path, "src/a b.py");
    actual.emplace_back(s.line_number, s.bug_id, s.reason);
  }
  EXPECT_EQ(actual, expected);
}

TEST(SuppressionsTest, ScanReadsTheGivenFilesAndNamesAMissingOne) {
  const testing::TempDir dir;
  dir.write("src/ü b.py", "a\n# orvane-ignore: BUG-0000000A fine\n");
  dir.write("src/other.py", "nothing here\n");
  // Paths are relative to the root and may hold spaces and non-ASCII letters. The file without a
  // marker adds nothing, leaving one hit, reported under the path as given.
  const std::vector<InlineSuppression> found =
      scan_inline_suppressions(dir.path(), {"src/other.py", "src/ü b.py"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file_path, "src/ü b.py");
  EXPECT_EQ(found[0].line_number, 2);
  // A file that cannot be read throws std::system_error naming the relative path as passed in,
  // followed by the system's reason.
  try {
    (void)scan_inline_suppressions(dir.path(), {"gone.py"});
    FAIL() << "expected std::system_error";
  } catch (const std::system_error& error) {
    EXPECT_STREQ(error.what(),
                 "cannot read 'gone.py' for orvane-ignore comments: No such file or directory");
  }
}

// Three rules are checked. C's earlier baseline entry does not survive apply_suppressions. B's
// comment sits in a.py while B is in b.py, so it suppresses nothing. A is both in the baseline and
// commented inline, and the inline entry is the one kept, with its reason and line.
TEST(SuppressionsTest, InlineSuppressesOnlyInTheBugsOwnFileAndWinsOverTheBaseline) {
  ReviewReport report;
  report.bugs = {bug("BUG-0000000A", "a.py", "high"), bug("BUG-0000000B", "b.py", "critical"),
                 bug("BUG-0000000C", "c.py", "low")};
  report.suppressed["BUG-0000000C"] = {.source = "baseline", .reason = "", .line_number = 0};
  apply_suppressions(
      report, {"BUG-0000000A"},
      {{.file_path = "a.py", .line_number = 3, .bug_id = "BUG-0000000A", .reason = "ok"},
       {.file_path = "a.py", .line_number = 4, .bug_id = "BUG-0000000B", .reason = "x"}});
  ASSERT_EQ(report.suppressed.size(), 1u);  // the earlier entry for C is replaced
  const Suppression& a = report.suppressed.at("BUG-0000000A");
  EXPECT_EQ(a.source, "inline");
  EXPECT_EQ(a.reason, "ok");
  EXPECT_EQ(a.line_number, 3);
}

TEST(SuppressionsTest, FailOnCountsOnlyUnsuppressedBugsAtOrAboveTheThreshold) {
  ReviewReport report;
  report.bugs = {bug("BUG-0000000A", "a.py", "critical"), bug("BUG-0000000B", "b.py", "medium"),
                 bug("BUG-0000000C", "c.py", "info")};
  // A (critical) is suppressed, leaving B (medium) and C (info). A threshold counts unsuppressed
  // bugs at or above it: "medium" counts B, 1; "info" counts B and C, 2; "critical" and "high"
  // find 0; "none" never fails.
  apply_suppressions(report, {"BUG-0000000A"}, {});
  const struct {
    std::string_view fail_on;
    std::size_t failing;
  } rows[] = {{"none", 0}, {"critical", 0}, {"high", 0}, {"medium", 1}, {"low", 1}, {"info", 2}};
  for (const auto& row : rows) {
    EXPECT_EQ(count_failing_bugs(report, row.fail_on), row.failing) << row.fail_on;
    EXPECT_EQ(fails_threshold(report, row.fail_on), row.failing > 0) << row.fail_on;
  }
  // An unknown threshold word throws std::invalid_argument listing every accepted word.
  try {
    (void)count_failing_bugs(report, "severe");
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(),
                 "--fail-on 'severe': expected none, critical, high, medium, low or info");
  }
}

}  // namespace
}  // namespace orvane::reports
