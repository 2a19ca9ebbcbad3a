/*
 * Tests Regex on UTF-8 byte offsets of groups, on the dot_all, case_insensitive and multi_line
 * options, and on Unicode-aware classes and empty-match flags. They also cover bad-pattern
 * messages and the work limits, per attempt and shared through a RegexScratch budget.
 */
#include "text/regex.hpp"

#include <gtest/gtest.h>

namespace orvane::text {
namespace {

TEST(RegexTest, FindsGroupsByteOffsets) {
  const Regex regex("(é+)(x)?");
  const std::string subject = "aééb";
  const auto match = regex.find(subject);
  ASSERT_TRUE(match);
  // "a" is one byte and each "é" is two, so the match covers bytes 1 to 5.
  EXPECT_EQ(match->begin(), 1u);
  EXPECT_EQ(match->end(), 5u);
  EXPECT_EQ(match->group(subject, 1), "éé");
  // A group that took no part reads as empty text; only groups[i] tells it apart from an empty
  // capture.
  EXPECT_FALSE(match->groups[2]);
  EXPECT_EQ(match->group(subject, 2), "");
  EXPECT_EQ(regex.group_count(), 2u);
}

TEST(RegexTest, OptionsChangeDotCaseAndAnchors) {
  EXPECT_FALSE(Regex("a.b").find("a\nb"));
  EXPECT_TRUE(Regex("a.b", {.dot_all = true}).find("a\nb"));
  EXPECT_FALSE(Regex("élevé").find("ÉLEVÉ"));
  EXPECT_TRUE(Regex("élevé", {.case_insensitive = true}).find("ÉLEVÉ"));
  EXPECT_FALSE(Regex("^b").find("a\nb"));
  EXPECT_TRUE(Regex("^b", {.multi_line = true}).find("a\nb"));
}

TEST(RegexTest, ClassesAreUnicodeAware) {
  const std::string subject = "été_1 ٣";
  const auto word = Regex("\\w+").find(subject);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->group(subject, 0), "été_1");
  EXPECT_TRUE(Regex("\\d").find("٣"));
  EXPECT_TRUE(Regex("\\s").find("\u3000"));
}

TEST(RegexTest, StartOffsetAndEmptyMatchFlags) {
  const Regex regex("x*");
  const auto first = regex.find("ab", 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->begin(), 1u);
  EXPECT_EQ(first->end(), 1u);
  // With anchored set the match must start at offset 1, and not_empty_at_start forbids the empty
  // match there, so x* finds nothing.
  EXPECT_FALSE(regex.find("ab", 1, {.not_empty_at_start = true, .anchored = true}));
}

TEST(RegexTest, BadPatternThrowsWithMessage) {
  try {
    Regex("(unclosed");
    FAIL() << "no exception";
  } catch (const RegexError& error) {
    EXPECT_NE(std::string(error.what()).find("missing closing parenthesis"), std::string::npos)
        << error.what();
  }
}

TEST(RegexTest, CatastrophicPatternHitsTheLimitInsteadOfHanging) {
  const Regex regex("(a+)+$");
  const std::string subject = std::string(30'000, 'a') + "b";
  EXPECT_THROW(regex.find(subject), RegexLimitError);
}

// Runs of 22 "a" stay under the limit of one attempt each; the budget bounds them together.
TEST(RegexTest, WorkBudgetBoundsManyAttemptsTogether) {
  const Regex regex("(a+)+b", {.count_work = true});
  std::string subject;
  for (int i = 0; i < 1000; ++i) subject += std::string(22, 'a') + "\n";
  subject += "b";
  RegexScratch scratch(regex);
  scratch.limit_work(1'000'000);
  // Each 22-"a" run stays cheap alone, but trying every start position in 1000 runs drains the
  // shared million-unit budget, leaving work_left at 0.
  EXPECT_THROW(regex.find_span(subject, 0, {}, scratch), RegexLimitError);
  EXPECT_EQ(scratch.work_left(), 0U);

  RegexScratch plenty(regex);
  plenty.limit_work(1'000'000);
  const auto span = regex.find_span("xxab", 0, {}, plenty);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->begin, 2U);
  // Even a quick match spends some budget, so work_left ends strictly between 0 and the limit.
  EXPECT_GT(plenty.work_left(), 0U);
  EXPECT_LT(plenty.work_left(), 1'000'000U);
}

}  // namespace
}  // namespace orvane::text
