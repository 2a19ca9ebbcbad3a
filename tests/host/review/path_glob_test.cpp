#include "host/review/path_glob.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::review {
namespace {

TEST(PathGlob, MatchesTheFileOrADirectoryHoldingIt) {
  struct Case {
    std::string pattern;
    std::string path;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"d.py", "d.py", true},
      {"*.py", "d.py", true},
      {"*.py", "src/d.py", false},  // whole-path patterns: "**/" reaches deeper
      {"**/*.py", "src/a/d.py", true},
      {"**/*.py", "d.py", true},
      {"src", "src/a/d.py", true},
      {"src/gen", "src/gen/x.py", true},
      {"src/gen", "src/generated/x.py", false},
      {"src/**", "src/a/d.py", true},
      {"src/**", "src", false},
      {"src/**/test_*.py", "src/test_a.py", true},
      {"src/**/test_*.py", "src/a/b/test_a.py", true},
      {"src/**/test_*.py", "src/a/b/a_test.py", false},
      {"tests/", "tests/x.py", true},
      {"tests/", "tests", false},
      {"[ab]?.js", "b1.js", true},
      {"[!ab]?.js", "b1.js", false},
      {"./src//x.py", "src/x.py", true},
      {"sub dir/*", "sub dir/\xC3\xA9t\xC3\xA9.py", true},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(PathGlob(row.pattern).matches(row.path), row.expected)
        << row.pattern << " against " << row.path;
  }
}

TEST(PathGlob, RefusesWhatTheGlobSyntaxRefuses) {
  // Four patterns are each refused when built rather than when matched: the empty one, an absolute
  // one, "**" inside a segment, and ".".
  for (const std::string pattern : {"", "/abs/*.py", "a**b", "."}) {
    EXPECT_THROW(PathGlob{pattern}, std::invalid_argument) << pattern;
  }
}

TEST(PathGlob, ManyRecursiveSegmentsMatchAnyDepth) {
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "**/";
  pattern += "x";
  std::string path;
  for (int i = 0; i < 60; ++i) path += "d/";
  path += "y";
  EXPECT_FALSE(PathGlob(pattern).matches(path));
  EXPECT_TRUE(PathGlob(pattern).matches(path.substr(0, path.size() - 1) + "x"));
}

}  // namespace
}  // namespace orvane::review
