// The Markdown report rendered by GitHub's own Markdown renderer (Debian's cmark-gfm): tables
// keep their shape and the model's texts come out as plain text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "external_tool.hpp"
#include "host/reports/markdown_report.hpp"
#include "sample_report.hpp"
#include "support/temp_dir.hpp"

namespace orvane::reports {
namespace {

// The number of cells of each row of each table, in order.
std::vector<std::vector<int>> table_shapes(const std::string& html) {
  std::vector<std::vector<int>> tables;
  for (std::size_t table = html.find("<table>"); table != std::string::npos;
       table = html.find("<table>", table + 1)) {
    const std::size_t end = html.find("</table>", table);
    std::vector<int> rows;
    for (std::size_t row = html.find("<tr>", table); row < end; row = html.find("<tr>", row + 1)) {
      const std::size_t row_end = html.find("</tr>", row);
      int cells = 0;
      for (std::size_t at = row; at < row_end; ++at) {
        if (html.compare(at, 3, "<td") == 0 || html.compare(at, 3, "<th") == 0) ++cells;
      }
      rows.push_back(cells);
    }
    tables.push_back(rows);
  }
  return tables;
}

TEST(MarkdownRenderTest, RendersAsGitHubShowsIt) {
  const std::string renderer = ORVANE_CMARK_GFM;
  if (testing::run_command(testing::shell_word(renderer) + " --version").exit_code != 0) {
    GTEST_SKIP() << "the render check needs Debian's cmark-gfm (scripts/setup installs it)";
  }
  const testing::TempDir dir;
  const auto input = dir.write("report.md", to_markdown_report(testing::sample_report()));
  const testing::CommandOutcome rendered = testing::run_command(
      testing::shell_word(renderer) + " -e table -e strikethrough -e autolink " +
      testing::shell_word(input.string()));
  ASSERT_EQ(rendered.exit_code, 0) << rendered.output;
  const std::string& html = rendered.output;

  // Summary (header, five severities, total), suppressed bugs, failed files: pipes in the
  // model's texts stay inside their cells.
  const std::vector<std::vector<int>> expected = {{3, 3, 3, 3, 3, 3, 3}, {5, 5, 5}, {2, 2}};
  EXPECT_EQ(table_shapes(html), expected);
  for (const std::string_view text : {
           "SQL injection | user input flows into `cursor.execute`",
           "Mot de passe &lt;b&gt;en dur&lt;/b&gt; * dans _config_ [voir](x)",
           "total is never 0 | checked by the caller",
           "Model call failed: 503 | upstream retry later",
           "<a href=\"src/app%20main.py#L12\">src/app main.py, line 12</a>",
           "<a href=\"src/%C3%BCn%C3%AFcode/na%C3%AFve%20util.py\">src/ünïcode/naïve util.py</a>",
           " and 3 more); 1 transitively",
       }) {
    EXPECT_NE(html.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<em>"), std::string::npos);
  EXPECT_EQ(html.find("<code>"), std::string::npos);
}

}  // namespace
}  // namespace orvane::reports
