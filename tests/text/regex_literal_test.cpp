#include "text/regex_literal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/regex.hpp"

namespace orvane::text {
namespace {

TEST(RegexLiteralTest, FindsTheLongestLiteralRunAndWhatMayPrecedeIt) {
  const auto found = required_literal("\\b\\w+_t\\s*\\(");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->literal, "_t");
  EXPECT_FALSE(found->before_is_any);
  EXPECT_TRUE(found->before['a']);
  EXPECT_TRUE(found->before['_']);
  EXPECT_TRUE(found->before[0xc3]);
  EXPECT_FALSE(found->before[' ']);
  EXPECT_FALSE(found->before['\n']);

  const auto grouped = required_literal("(?:ab)+c\\.d{2,}xyz");
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->literal, "xyz");
  EXPECT_TRUE(grouped->before_is_any);
}

TEST(RegexLiteralTest, GivesNothingWhereAMatchNeedNotHoldALiteral) {
  for (const char* pattern : {"TODO|FIXME", "a*", "(?i)abc", "(*CR)abc", "\\Qa|b\\E", "\\Kab",
                              "\\Gab", "(?x) a b", "[^a]*", "é", "\\1ab", "ab{,3}", "a?"}) {
    EXPECT_FALSE(required_literal(pattern)) << pattern;
  }
}

// Every match, as the search skill walks them: after an empty match, the next one may not be
// empty at the same place.
std::vector<std::pair<std::size_t, std::size_t>> walk(const Regex& regex, std::string_view text,
                                                      bool with_scratch) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  RegexScratch scratch(regex);
  std::size_t start = 0;
  bool after_empty = false;
  while (start <= text.size()) {
    const MatchFlags flags{.not_empty_at_start = after_empty};
    std::optional<RegexMatch::Span> span;
    if (with_scratch) {
      span = regex.find_span(text, start, flags, scratch);
    } else if (auto match = regex.find(text, start, flags)) {
      span = RegexMatch::Span{match->begin(), match->end()};
    }
    if (!span) break;
    spans.emplace_back(span->begin, span->end);
    after_empty = span->begin == span->end;
    start = span->end;
  }
  return spans;
}

// The literal search finds what trying every position finds, in particular matches that cross
// a line break, start at the text's first byte, end at its last, or start well before their
// literal (across bytes skipped while looking for it).
TEST(RegexLiteralTest, SearchNearTheLiteralFindsEveryMatch) {
  const std::vector<std::string> patterns = {
      "\\b\\w+_t\\s*\\(", "_t",        "a\\nb",   "\\w+\\s+end$",  "^start\\w*", "x[0-9a-f]+yz",
      "(ab|cd)+ef",       "[^;]*;",    ".*foo",   "\\d{2,3}-\\d+", "(?<=q)uu",   "\\bint\\b",
      "\\s+\\{",          "(?=abc)ab", "o(?!x)k", "[\\]a-]+z"};
  const std::vector<std::string> subjects = {
      "size_t f(void);\nuint32_t\n(g)",
      "start_t x _t( end",
      "a\nb ab a\n\nb",
      "one two\nthree   end",
      "xx start here",
      "x0fyz xayz x1yzx2yz",
      "ababefcdcdef abef",
      "a;b;;\n;c",
      "foofoo\nbarfoo",
      "12-3 123-45 1-2 9999-1",
      "quu uu qquu",
      "int x; print(int); int",
      "if (x) {\n  y; }  \n\t{",
      "abcab abc",
      "okoxk ok",
      "]]z a-z -az",
      "",
      "_t",
      "\xc3\xa9t\xc3\xa9_t (caf\xc3\xa9_t)\n",
  };
  for (const bool unicode : {true, false}) {
    for (const std::string& pattern : patterns) {
      const Regex regex(pattern, {.unicode_properties = unicode, .count_work = true});
      for (const std::string& subject : subjects) {
        EXPECT_EQ(walk(regex, subject, true), walk(regex, subject, false))
            << "pattern " << pattern << " on " << subject;
      }
    }
  }
}

// The literal search only saves work: a text without the literal costs none, and one where
// the pattern needs too much work before an occurrence still exhausts the budget.
TEST(RegexLiteralTest, CatastrophicPatternStillExhaustsTheBudget) {
  const Regex regex("(a+)+b_t", {.count_work = true});
  std::string subject;
  for (int i = 0; i < 1000; ++i) subject += std::string(22, 'a') + "\n";
  RegexScratch untouched(regex);
  untouched.limit_work(1'000'000);
  EXPECT_FALSE(regex.find_span(subject, 0, {}, untouched));
  EXPECT_EQ(untouched.work_left(), 1'000'000U);

  subject += "b_t";
  RegexScratch scratch(regex);
  scratch.limit_work(1'000'000);
  EXPECT_THROW(regex.find_span(subject, 0, {}, scratch), RegexLimitError);
  EXPECT_EQ(scratch.work_left(), 0U);
}

}  // namespace
}  // namespace orvane::text
