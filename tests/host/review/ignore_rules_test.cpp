#include "host/review/ignore_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::review {
namespace {

using Verdict = IgnoreRules::Verdict;

struct Case {
  std::string rules;
  std::string path;  // a trailing "/" asks about a directory
  Verdict expected;
};

Verdict verdict_of(const IgnoreRules& rules, const std::string& path) {
  if (path.ends_with('/')) return rules.match(path.substr(0, path.size() - 1), true);
  return rules.file_verdict(path);
}

const char* name(Verdict verdict) {
  switch (verdict) {
    case Verdict::none:
      return "none";
    case Verdict::ignored:
      return "ignored";
    case Verdict::included:
      return "included";
  }
  return "?";
}

TEST(IgnoreRules, MatchesAsGitignoreDoes) {
  constexpr Verdict I = Verdict::ignored;
  constexpr Verdict N = Verdict::none;
  constexpr Verdict R = Verdict::included;
  const std::vector<Case> cases = {
      // Names match at any depth; comments and blank lines are skipped.
      {"*.log", "a.log", I},
      {"*.log", "deep/er/b.log", I},
      {"*.log", "a.logx", N},
      {"# comment\n\n*.o", "x.o", I},
      {"# comment", "# comment", N},
      {"\\#hash", "#hash", I},
      {"\\!bang", "!bang", I},
      // Negation: the last matching line wins.
      {"*.log\n!keep.log", "keep.log", R},
      {"!keep.log\n*.log", "keep.log", I},
      // A leading or middle "/" anchors to the root.
      {"/root.txt", "root.txt", I},
      {"/root.txt", "sub/root.txt", N},
      {"doc/frotz", "doc/frotz", I},
      {"doc/frotz", "a/doc/frotz", N},
      {"doc/frotz", "doc/frotz/inside.c", I},
      // A trailing "/" matches directories only.
      {"frotz/", "frotz/a.c", I},
      {"frotz/", "a/frotz/b.c", I},
      {"frotz/", "frotz", N},
      {"frotz/", "frotz/", I},
      {"a/b/", "a/b/c", I},
      {"a/b/", "a/b", N},
      // "*" stays within one name; an ignored directory takes its files along.
      {"foo/*", "foo/test.json", I},
      {"foo/*", "foo/bar/hello.c", I},
      {"foo/*", "foo", N},
      {"*", "any/deep/file", I},
      // "**".
      {"**/foo", "foo", I},
      {"**/foo", "a/b/foo", I},
      {"**/foo/bar", "x/foo/bar", I},
      {"abc/**", "abc/x", I},
      {"abc/**", "abc/x/y", I},
      {"abc/**", "abc", N},
      {"abc/**", "abc/", N},
      {"a/**/b", "a/b", I},
      {"a/**/b", "a/x/y/b", I},
      {"a/**/b", "a/xb", N},
      {"a**b", "x/axyzb", I},
      {"a/**b", "a/xb", I},
      {"a/**b", "a/x/b", N},
      // Nothing comes back out of an ignored directory, but a directory's contents can.
      {"build/\n!build/keep.c", "build/keep.c", I},
      {"abc/**\n!abc/keep.txt", "abc/keep.txt", R},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/bar/x", R},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/baz", I},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "other", I},
      {"!vendor/", "vendor/lib.c", R},
      // "?" and sets: one character (of UTF-8 text), never "/".
      {"?.c", "a.c", I},
      {"?.c", "ab.c", N},
      {"?.c", "\xC3\xA9.c", I},
      {"a?b", "a/b", N},
      {"[abc].c", "b.c", I},
      {"[abc].c", "d.c", N},
      {"[!abc].c", "d.c", I},
      {"[!abc].c", "a.c", N},
      {"[^a].c", "b.c", I},
      {"[a-c]x", "bx", I},
      {"[a-c]x", "dx", N},
      {"[z-a]", "m", N},
      {"[[:digit:]]*", "9lives", I},
      {"[[:digit:]]*", "x9", N},
      {"[[:upper:][:digit:]]", "Q", I},
      {"[]]", "]", I},
      {"[a-]", "-", I},
      {"[\\]]", "]", I},
      {"\\*literal", "*literal", I},
      {"\\*literal", "xliteral", N},
      // Lines that can never match are dropped, not taken literally.
      {"a[", "a[", N},
      {"[[:nope:]]", "n", N},
      {"foo\\", "foo\\", N},
      {"foo\\", "foo", N},
      // Trailing spaces go unless escaped; CR LF line ends and a byte-order mark are read.
      {"trailing   ", "trailing", I},
      {"space\\ ", "space ", I},
      {"space\\ ", "space", N},
      {"*.tmp\r\n", "x.tmp", I},
      {"\xEF\xBB\xBF*.bak", "a.bak", I},
      {"", "anything", N},
      {"   ", "anything", N},
  };
  for (const Case& row : cases) {
    const IgnoreRules rules(row.rules);
    EXPECT_EQ(verdict_of(rules, row.path), row.expected)
        << "rules: " << ::testing::PrintToString(row.rules) << " path: " << row.path << " got "
        << name(verdict_of(rules, row.path));
  }
}

TEST(IgnoreRules, EmptyWhenOnlyCommentsAndInvalidLines) {
  EXPECT_TRUE(IgnoreRules("# only\n\n   \n[unclosed\n").empty());
  EXPECT_FALSE(IgnoreRules("x").empty());
}

}  // namespace
}  // namespace orvane::review
