/*
 * Tests the file-search skill against a fixed tree that is built in a temporary directory, which
 * is also the working directory. The tests cover glob patterns, the order of a recursive walk, the
 * result limit and search directory, the exact JSON of a result, regex matching of file content
 * with counts and previews, work limits on costly patterns, argument errors, unreadable entries,
 * and names that are not UTF-8. Every test calls the skill through search(). paths_of() pulls the
 * listed paths out of the result's data, so tests can compare them.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "skill_test_support.hpp"
#include "skills/disk_tools.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Keeps the skill's own listing order, so tests that check order use this directly. Tests that do
// not care about order pass its output through sorted().
std::vector<std::string> paths_of(const SkillResult& result) {
  std::vector<std::string> paths;
  for (const auto& match : result.data["matches"]) paths.push_back(match["path"]);
  return paths;
}

// Takes its argument by value, so the caller's vector stays as it was and a sorted copy comes
// back.
std::vector<std::string> sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// Member order matters. dir is declared before cwd, so the temporary directory exists before cwd
// moves into it. Members are destroyed in reverse order, so cwd restores the old working directory
// before dir goes away.
class SearchFilesTest : public ::testing::Test {
 protected:
  SearchFilesTest() : cwd(dir.path()) {
    dir.write("app.py", "print('top')\n");
    dir.write("b.py", "");
    dir.write(".env", "KEY=1\n");
    dir.write("README.md", "readme\n");
    dir.write("Upper.PY", "");
    dir.write("src/app.py", "def main(): pass\n");
    dir.write("src/util/x.py", "x = 1\n");
    // The link's target "src" is relative to the link's own directory, so link_dir points at the
    // tree's src. The GlobPatterns rows show that "**" does not enter it, but a pattern that names
    // it does.
    fs::create_directory_symlink("src", dir.path() / "link_dir");
  }
  // execute_now runs the skill on the given JSON. Relative paths resolve against the working
  // directory that cwd set.
  SkillResult search(Json arguments) const { return skill.execute_now(arguments); }

  TempDir dir;
  testing::ScopedWorkingDirectory cwd;
  SearchFilesSkill skill;
};

TEST_F(SearchFilesTest, GlobPatterns) {
  struct Row {
    std::string pattern;
    std::vector<std::string> expected;  // sorted; the walk's own order is the listing order
  };
  // "*.py" leaves out Upper.PY, so matching is case sensitive. "**" and "src/" list nothing
  // because only files are reported. "./" and "//" are tidied in the output, but ".." is kept as
  // written.
  const std::vector<Row> rows = {
      {"*.py", {"app.py", "b.py"}},
      {"**/*.py", {"app.py", "b.py", "src/app.py", "src/util/x.py"}},     // link_dir not entered
      {"**/**/*.py", {"app.py", "b.py", "src/app.py", "src/util/x.py"}},  // each path once
      {"**", {}},                                                         // directories only
      {"*", {".env", "README.md", "Upper.PY", "app.py", "b.py"}},         // dot files too
      {"*.PY", {"Upper.PY"}},
      {"link_dir/*.py", {"link_dir/app.py"}},  // a link named by the pattern is followed
      {"*/*.py", {"link_dir/app.py", "src/app.py"}},
      {"[!b]*.py", {"app.py"}},
      {"[a-b].py", {"b.py"}},
      {"?.py", {"b.py"}},
      {"src/../*.py", {"src/../app.py", "src/../b.py"}},
      {"./src//util/./x.py", {"src/util/x.py"}},
      {"src/app.py", {"src/app.py"}},
      {"src/", {}},
      {"missing/*.py", {}},
  };
  for (const auto& row : rows) {
    const SkillResult result = search({{"pattern", row.pattern}});
    ASSERT_EQ(result.status, SkillResultStatus::SUCCESS) << row.pattern << ": " << result.error;
    EXPECT_EQ(sorted(paths_of(result)), row.expected) << row.pattern;
    // The count in the output line follows the expected list. For example, "*.py" gives two paths
    // and "Found 2 matching files".
    EXPECT_EQ(result.output, "Found " + std::to_string(row.expected.size()) + " matching files");
  }
}

// The order of the two top-level files is left open. What must hold is that they come before
// src/app.py, which comes before src/util/x.py.
TEST_F(SearchFilesTest, RecursiveWalkListsADirectoryBeforeItsSubdirectories) {
  const std::vector<std::string> paths = paths_of(search({{"pattern", "**/*.py"}}));
  ASSERT_EQ(paths.size(), 4U);
  EXPECT_EQ(sorted({paths[0], paths[1]}), (std::vector<std::string>{"app.py", "b.py"}));
  EXPECT_EQ(paths[2], "src/app.py");
  EXPECT_EQ(paths[3], "src/util/x.py");
}

TEST_F(SearchFilesTest, MaxResultsAndDirectories) {
  const std::vector<std::string> all = paths_of(search({{"pattern", "**/*"}}));
  ASSERT_EQ(all.size(), 7U);
  // With a limit of 2, the kept paths are the first two of the unlimited walk, and total_matches
  // counts only the kept ones: 2, not 7.
  const SkillResult two = search({{"pattern", "**/*"}, {"max_results", 2}});
  EXPECT_EQ(paths_of(two), (std::vector<std::string>{all[0], all[1]}));
  EXPECT_EQ(two.data["total_matches"], 2);
  // Zero, a negative number and false all act as a limit that keeps nothing. false is not rejected
  // the way the string "10" is in FailureTable.
  for (const Json& none : {Json(0), Json(-3), Json(false)}) {
    const SkillResult result = search({{"pattern", "**/*"}, {"max_results", none}});
    EXPECT_EQ(result.output, "Found 0 matching files");
    EXPECT_EQ(result.data["matches"], Json::array());
  }
  // A relative directory gives paths relative to the working directory. For example, "src" or
  // "./src/" with "*" both give "src/app.py". util is not listed because it is a directory.
  EXPECT_EQ(paths_of(search({{"pattern", "*"}, {"directory", "src"}})),
            std::vector<std::string>{"src/app.py"});
  EXPECT_EQ(paths_of(search({{"pattern", "*"}, {"directory", "./src/"}})),
            std::vector<std::string>{"src/app.py"});
  // An absolute directory gives absolute paths in the result.
  EXPECT_EQ(paths_of(search({{"pattern", "*.py"}, {"directory", (dir.path() / "src").string()}})),
            std::vector<std::string>{(dir.path() / "src/app.py").string()});
  // A directory argument that names a regular file is not an error; the search just finds nothing.
  const SkillResult on_file = search({{"pattern", "*"}, {"directory", "app.py"}});
  EXPECT_EQ(on_file.status, SkillResultStatus::SUCCESS);
  EXPECT_EQ(on_file.data["total_matches"], 0);
}

// The exact dump() text fixes the key order as well as the values. content_pattern is null when it
// is absent.
TEST_F(SearchFilesTest, ResultDataKeysInOrder) {
  const SkillResult plain = search({{"pattern", "src/*.py"}});
  EXPECT_EQ(
      plain.data.dump(),
      R"({"matches":[{"path":"src/app.py"}],"pattern":"src/*.py","content_pattern":null,"total_matches":1})");
  // An empty content pattern is echoed as "" but adds no content fields, so the files are listed
  // as with no content pattern.
  const SkillResult empty_regex = search({{"pattern", "src/*.py"}, {"content_pattern", ""}});
  EXPECT_EQ(
      empty_regex.data.dump(),
      R"({"matches":[{"path":"src/app.py"}],"pattern":"src/*.py","content_pattern":"","total_matches":1})");
  // "ma.n" matches "main" once in "def main(): pass". That adds content_matches and match_previews
  // to the entry.
  const SkillResult with_regex = search({{"pattern", "src/*.py"}, {"content_pattern", "ma.n"}});
  EXPECT_EQ(with_regex.data.dump(),
            R"({"matches":[{"path":"src/app.py","content_matches":1,"match_previews":["main"]}],)"
            R"("pattern":"src/*.py","content_pattern":"ma.n","total_matches":1})");
}

TEST_F(SearchFilesTest, ContentMatching) {
  const std::string long_match = std::string(120, 'x') + std::string(130, 'e');
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += i < 120 ? "x" : "";
  struct Row {
    std::string bytes;
    std::string regex;
    int count;  // 0: the file is left out
    std::vector<std::string> previews;
  };
  // content_matches counts every match, but match_previews holds at most three, each cut to 100
  // characters. For example, "é" followed by 200 e's gives "é" plus 99 e's: 100 characters, but
  // 101 bytes. \w, \d and \b take letters and digits beyond ASCII, and a byte that is not UTF-8 is
  // read as U+FFFD.
  const std::vector<Row> rows = {
      {"a1 a2 a3 a4 a5", "a\\d", 5, {"a1", "a2", "a3"}},
      {"aaaaa", "aa", 2, {"aa", "aa"}},  // non-overlapping
      {"ab", "a|", 3, {"a", "", ""}},    // empty matches count, after a non-empty one too
      {"", "x*", 1, {""}},               // an empty file matches an empty match once
      {"no match here", "zzz", 0, {}},
      {"start\nstart", "^start", 1, {"start"}},  // ^ anchors at the start of the text only
      {"end\n", "end$", 1, {"end"}},             // $ before a final line feed
      {"a\r\nb", "a\\nb", 1, {"a\nb"}},          // CR LF read as LF
      {"a\rb", "\\r", 0, {}},
      {"h\xC3\xA9llo w\xC3\xB6rld", "\\b\\w+\\b", 2, {"h\xC3\xA9llo", "w\xC3\xB6rld"}},
      {"\xD9\xA3 7", "\\d", 2, {"\xD9\xA3", "7"}},  // Unicode digits
      {"bad \xff byte", "\\x{FFFD}", 1, {"\xEF\xBF\xBD"}},
      {"Case", "case", 0, {}},
      // ASCII-only files go through the same pattern without Unicode properties; caseless
      // matching of characters beyond ASCII still applies there.
      {"Kelvin k", "(?i)\\x{212A}", 2, {"K", "k"}},
      {"snake_case", "\\w+", 1, {"snake_case"}},
      {"tab\tand\x0bvt", "\\s", 2, {"\t", "\x0b"}},
      {std::string(250, 'y'), "y+", 1, {std::string(100, 'y')}},
      {std::string(150, 'x') + std::string(150, 'e'), "x+\\w+", 1, {std::string(100, 'x')}},
      {"\xC3\xA9" + std::string(200, 'e'), "\\w+", 1, {"\xC3\xA9" + std::string(99, 'e')}},
  };
  for (const auto& row : rows) {
    // The same file is rewritten for each row, and the glob names it exactly, so only that file is
    // examined.
    dir.write("src/util/content.txt", row.bytes);
    SCOPED_TRACE(row.regex);
    const SkillResult result =
        search({{"pattern", "src/util/content.txt"}, {"content_pattern", row.regex}});
    ASSERT_EQ(result.status, SkillResultStatus::SUCCESS) << result.error;
    // A count of zero means the file must not be listed at all, so there is no entry whose fields
    // could be checked.
    if (row.count == 0) {
      EXPECT_EQ(result.data["total_matches"], 0);
      continue;
    }
    ASSERT_EQ(result.data["total_matches"], 1);
    const Json& entry = result.data["matches"][0];
    EXPECT_EQ(entry["content_matches"], row.count);
    EXPECT_EQ(entry["match_previews"], Json(row.previews));
  }
}

// A pattern that backtracks without end on one file hits the matcher's limit; that file is
// left out and the search goes on with the others.
TEST_F(SearchFilesTest, CatastrophicPatternSkipsOnlyThatFile) {
  // "(a+)+$" fails on 30000 a's followed by b only after backtracking without end. fine.txt ends
  // in a's, so the same pattern matches it at once.
  dir.write("cat/evil.txt", std::string(30000, 'a') + "b");
  dir.write("cat/fine.txt", "aaa");
  const SkillResult result = search({{"pattern", "cat/*.txt"}, {"content_pattern", "(a+)+$"}});
  ASSERT_EQ(result.status, SkillResultStatus::SUCCESS);
  EXPECT_EQ(paths_of(result), std::vector<std::string>{"cat/fine.txt"});
}

// Runs of "a" each short enough for one attempt's limit: the file's work budget stops the
// search of that file, which is left out and counted.
TEST_F(SearchFilesTest, PatternThatExhaustsAFilesBudgetLeavesItOutAndSaysSo) {
  std::string runs;
  // This gives 300 runs of 22 a's, 6600 letters in all, each ended by a line feed. The final b
  // follows the last line feed, so no run can reach it.
  for (int i = 0; i < 300; ++i) runs += std::string(22, 'a') + "\n";
  dir.write("runs/evil.txt", runs + "b");
  dir.write("runs/fine.txt", "aab");
  const SkillResult result = search({{"pattern", "runs/*.txt"}, {"content_pattern", "(a+)+b"}});
  ASSERT_EQ(result.status, SkillResultStatus::SUCCESS);
  EXPECT_EQ(paths_of(result), std::vector<std::string>{"runs/fine.txt"});
  // The output adds the number of files left out, and the data gains files_left_out. The
  // catastrophic case above does not check these.
  EXPECT_EQ(result.output,
            "Found 1 matching files (1 left out: the content pattern needs too much work on them)");
  EXPECT_EQ(result.data["files_left_out"], 1);
}

TEST_F(SearchFilesTest, FailureTable) {
  struct Row {
    Json arguments;
    SkillResultStatus status;
    std::string error;
  };
  // Errors from the pattern and from argument types carry the prefix "Search failed: ", while
  // regex, directory and access problems have their own messages. The regex position 9 is the
  // length of "(unclosed", that is, the end of the pattern.
  const std::vector<Row> rows = {
      {{{"directory", "."}}, SkillResultStatus::ERROR, "Missing required parameter: pattern"},
      {{{"pattern", "*"}, {"directory", ".."}},
       SkillResultStatus::DENIED,
       "Access denied: path '..' is outside the allowed directories"},
      {{{"pattern", "*"}, {"directory", "nope"}},
       SkillResultStatus::ERROR,
       "Directory not found: nope"},
      {{{"pattern", "*"}, {"content_pattern", "(unclosed"}},
       SkillResultStatus::ERROR,
       "Invalid regex pattern: missing closing parenthesis at position 9"},
      {{{"pattern", "/etc/*"}},
       SkillResultStatus::ERROR,
       "Search failed: Non-relative patterns are unsupported"},
      {{{"pattern", ""}}, SkillResultStatus::ERROR, "Search failed: Unacceptable pattern: ''"},
      {{{"pattern", "./"}}, SkillResultStatus::ERROR, "Search failed: Unacceptable pattern: './'"},
      {{{"pattern", "src/a**"}},
       SkillResultStatus::ERROR,
       "Search failed: Invalid pattern: '**' can only be an entire path component"},
      {{{"pattern", 5}},
       SkillResultStatus::ERROR,
       "Search failed: pattern must be a string, not number"},
      {{{"pattern", "*"}, {"max_results", "10"}},
       SkillResultStatus::ERROR,
       "Search failed: max_results must be a number, not string"},
      {{{"pattern", "*"}, {"content_pattern", 5}},
       SkillResultStatus::ERROR,
       "Search failed: content_pattern must be a string, not number"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.dump());
    const SkillResult result = search(row.arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.error, row.error);
  }
  // The limit is compared only when a path arrives.
  EXPECT_EQ(search({{"pattern", "none*"}, {"max_results", "10"}}).status,
            SkillResultStatus::SUCCESS);
  // A directory argument that is not a string does not become an error result: the exception
  // reaches the caller.
  EXPECT_THROW(search({{"pattern", "*"}, {"directory", 3}}), std::invalid_argument);
}

// Root reads everything, so the unreadable cases run as "nobody" in a child process.
TEST_F(SearchFilesTest, UnreadableFilesAndDirectories) {
  // locked.txt and closed get no permissions. The other user can still list locked.txt by name but
  // cannot read it, and cannot enter closed at all. So locked.txt shows up only in the search
  // without a content pattern.
  dir.write("perm/locked.txt", "needle");
  dir.write("perm/open.txt", "needle");
  dir.write("perm/closed/inner.txt", "needle");
  dir.write("perm/later/inner.txt", "needle");
  // The temporary directory and perm get 0755 so that the other user can pass through them.
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(dir.path() / "perm", fs::perms(0755));
  fs::permissions(dir.path() / "perm/locked.txt", fs::perms::none);
  fs::permissions(dir.path() / "perm/closed", fs::perms::none);
  const std::string root = dir.path().string();
  // The check's result comes back as one string: the names from the plain search, a bar, then the
  // names from the content search.
  const std::string outcome = testing::run_unprivileged([&] {
    const SearchFilesSkill searcher({.sandbox = testing::sandbox_at(root)});
    const auto joined = [](const SkillResult& result) {
      std::vector<std::string> paths = paths_of(result);
      std::sort(paths.begin(), paths.end());
      std::string out;
      // Each path is cut so it starts at "perm/", so the absolute prefix of the temporary
      // directory does not matter.
      for (const auto& path : paths) out += path.substr(path.rfind("perm/")) + ",";
      return out;
    };
    const std::string directory = root + "/perm";
    return joined(searcher.execute_now({{"pattern", "**/*.txt"}, {"directory", directory}})) + "|" +
           joined(searcher.execute_now(
               {{"pattern", "**/*.txt"}, {"directory", directory}, {"content_pattern", "needle"}}));
  });
  EXPECT_EQ(
      outcome,
      "perm/later/inner.txt,perm/locked.txt,perm/open.txt,|perm/later/inner.txt,perm/open.txt,");
}

// A link into a directory the caller may not search: its target cannot be examined, so it
// contributes nothing, and the rest of the walk goes on.
TEST_F(SearchFilesTest, LinkWhoseTargetCannotBeExaminedContributesNothing) {
  dir.write("walled/secret/inner.txt", "x");
  dir.write("walled/open.txt", "x");
  fs::create_symlink("secret/inner.txt", dir.path() / "walled/link.txt");
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(dir.path() / "walled", fs::perms(0755));
  // owner_all on secret keeps the other user out, so the target of link.txt cannot be examined.
  // Only open.txt is counted in the expected summary.
  fs::permissions(dir.path() / "walled/secret", fs::perms::owner_all);
  const std::string directory = (dir.path() / "walled").string();
  const std::string outcome = testing::run_unprivileged([&] {
    const SearchFilesSkill searcher({.sandbox = testing::sandbox_at(dir.path())});
    return testing::summary(searcher.execute_now({{"pattern", "**/*"}, {"directory", directory}}));
  });
  EXPECT_EQ(outcome, "SUCCESS||Found 1 matching files");
}

// Names that are not UTF-8 come out with U+FFFD, so that the result can be serialised.
TEST_F(SearchFilesTest, NamesThatAreNotUtf8AreRepaired) {
  // The name holds two bytes that are not UTF-8. Each of them comes out as one U+FFFD in the
  // expected path.
  dir.write("raw/bad\xff\xfename.txt", "needle");
  // The search runs once with a null content pattern and once with a real one, so the name is
  // repaired both with and without content search.
  for (const Json& content : {Json(nullptr), Json("needle")}) {
    const SkillResult result = search({{"pattern", "raw/*.txt"}, {"content_pattern", content}});
    ASSERT_EQ(result.status, SkillResultStatus::SUCCESS) << result.error;
    EXPECT_EQ(paths_of(result), std::vector<std::string>{"raw/bad\uFFFD\uFFFDname.txt"});
    EXPECT_NO_THROW((void)result.data.dump());
  }
}

}  // namespace
}  // namespace orvane
