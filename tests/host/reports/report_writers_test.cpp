// The four report formats against golden files, and the pieces they share.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/reports/json_report.hpp"
#include "host/reports/markdown_report.hpp"
#include "host/reports/markdown_text.hpp"
#include "host/reports/rdjsonl_report.hpp"
#include "host/reports/sarif_report.hpp"
#include "host/reports/uri_text.hpp"
#include "sample_report.hpp"
#include "services/ripple_tracker.hpp"
#include "support/golden_file.hpp"

namespace orvane::reports {
namespace {

// Pairs one golden file name with the writer that produces its content from a report.
struct GoldenCase {
  std::string golden;
  std::function<std::string(const ReviewReport&)> write;
};

// On a mismatch the output is kept beside the test program, to compare or to adopt.
void expect_golden(const std::string& name, const std::string& actual) {
  // Golden files are looked up by name under host/reports/golden/.
  const std::string expected = testing::golden_file("host/reports/golden/" + name);
  if (actual != expected) {
    // The file is written in binary mode so the kept bytes match what was compared.
    std::ofstream(name + ".actual", std::ios::binary) << actual;
    ADD_FAILURE() << name << " differs from its golden file; the output is in "
                  << (std::filesystem::current_path() / (name + ".actual")).string();
  }
}

// Each writer's output is compared with its golden file. Then a second sample report, built from
// scratch, must give identical bytes, which catches output that varies from one build of the
// report to the next.
TEST(ReportWritersTest, EachFormatMatchesItsGoldenAndIsStable) {
  const std::vector<GoldenCase> cases = {
      {"report.json", [](const ReviewReport& r) { return to_json_report(r); }},
      {"report.md", [](const ReviewReport& r) { return to_markdown_report(r); }},
      {"report.sarif", [](const ReviewReport& r) { return to_sarif_report(r, "orvane"); }},
      {"report.rdjsonl", [](const ReviewReport& r) { return to_rdjsonl_report(r); }},
  };
  const ReviewReport report = testing::sample_report();
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string first = c.write(report);
    expect_golden(c.golden, first);
    // A report built afresh from the same analyses gives the same bytes.
    EXPECT_EQ(c.write(testing::sample_report()), first);
  }
}

TEST(ReportWritersTest, EmptyReportStatesThatModelAnalysisWasOff) {
  ReviewReport report;
  report.tool_version = "0.1.0";
  report.settings.provider = "offline";
  // Only a tool version and the offline provider are set; everything else keeps its default.
  expect_golden("empty.md", to_markdown_report(report));
  expect_golden("empty.json", to_json_report(report));
  // With no bugs, the line-per-finding format yields an empty string.
  EXPECT_EQ(to_rdjsonl_report(report), "");
}

// Dependents of src/db.py come from a one-entry table; the JSON writer must emit exactly the
// tracker's bugs_to_dict form.
TEST(ReportWritersTest, JsonBugsAreTheTrackersOwnForm) {
  auto analyzer = std::make_shared<testing::TableDependencyAnalyzer>(
      std::map<std::string, DependentsByDepth>{{"src/db.py", {{1, {"a.py"}}}}});
  RippleTracker tracker(analyzer);
  std::vector<FileAnalysis> analyses = testing::sample_analyses();
  ReviewReport report;
  report.impact = tracker.generate_impact_report(analyses);
  report.bugs = tracker.get_all_bugs();
  const Json doc = json_report_document(report);
  EXPECT_EQ(doc["bugs"], Json(tracker.bugs_to_dict()));
}

TEST(ReportWritersTest, StructuredAnalysisThatIsNotJsonIsNamed) {
  ReviewReport report;
  // Structured entries are JSON texts. An entry that cannot be parsed must raise
  // std::invalid_argument, with a message that starts with the file path.
  report.structured = {{"src/a.py", "{not json"}};
  try {
    (void)to_json_report(report);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_TRUE(
        std::string(error.what()).starts_with("structured analysis of 'src/a.py': not JSON"))
        << error.what();
  }
}

TEST(ReportWritersTest, MarkdownTextAndLinks) {
  const struct {
    std::string_view in;
    std::string_view out;
  } texts[] = {
      {"a | b", "a \\| b"},
      {"<script>x</script>", "\\<script\\>x\\</script\\>"},
      {"**bold** _it_ `code` ~~s~~", "\\*\\*bold\\*\\* \\_it\\_ \\`code\\` \\~\\~s\\~\\~"},
      {"[l](u) ![i](u)", "\\[l\\](u) \\!\\[i\\](u)"},
      {"&amp; $x$ back\\slash", "\\&amp; \\$x\\$ back\\\\slash"},
      {"one\n\n# two\r\n\tthree", "one # two three"},
      {"déjà vu · 漢字", "déjà vu · 漢字"},
  };
  // Markdown punctuation gets a backslash, and each run of line breaks, carriage returns and tabs
  // becomes a single space ("one", two newlines, "# two" gives "one # two"). Non-ASCII text passes
  // through unchanged.
  for (const auto& t : texts) EXPECT_EQ(markdown_text(t.in), t.out) << t.in;

  // Link targets are percent-encoded (a space becomes %20, parentheses %28 and %29) and a line
  // number becomes a #L fragment, while the label is kept as given.
  EXPECT_EQ(markdown_link("src/a b.py, line 3", "src/a b.py", 3),
            "[src/a b.py, line 3](src/a%20b.py#L3)");
  EXPECT_EQ(markdown_link("x(1).py", "x(1).py"), "[x(1).py](x%281%29.py)");
  // ü is encoded as its two UTF-8 bytes, and # and % are encoded so they cannot start a fragment
  // or an escape, while slashes stay.
  EXPECT_EQ(uri_path("src/ü #%.py"), "src/%C3%BC%20%23%25.py");
}

// Matching is case-sensitive: "Critical" falls to the same mapping as "info".
TEST(ReportWritersTest, SeverityMappings) {
  const struct {
    std::string_view severity, level, rdjsonl, score;
  } rows[] = {
      {"critical", "error", "ERROR", "9.0"},   {"high", "error", "ERROR", "7.0"},
      {"medium", "warning", "WARNING", "5.0"}, {"low", "note", "INFO", "3.0"},
      {"info", "note", "INFO", "1.0"},         {"Critical", "note", "INFO", "1.0"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sarif_level(row.severity), row.level) << row.severity;
    EXPECT_EQ(rdjsonl_severity(row.severity), row.rdjsonl) << row.severity;
    EXPECT_EQ(security_severity_score(row.severity), row.score) << row.severity;
  }
}

TEST(ReportWritersTest, SarifCategoryEndsWithASlashAndIsOptional) {
  const ReviewReport report;
  // A missing trailing slash is added, an existing one is not doubled, and an empty category drops
  // automationDetails altogether.
  EXPECT_EQ(sarif_report_document(report, "orvane/backend")["runs"][0]["automationDetails"]["id"],
            "orvane/backend/");
  EXPECT_EQ(sarif_report_document(report, "x/")["runs"][0]["automationDetails"]["id"], "x/");
  EXPECT_FALSE(sarif_report_document(report, "")["runs"][0].contains("automationDetails"));
}

}  // namespace
}  // namespace orvane::reports
