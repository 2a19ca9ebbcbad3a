/*
 * Tests the severity helpers. Five levels run from critical at rank 0 to info at rank 4, and the
 * word table, ranks and parsers all follow that one order. Words must match exactly, levels
 * compare by rank, and the structured-answer enumerations and record schema use the same words.
 */
#include "models/severity.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "models/file_analysis_result.hpp"
#include "models/record.hpp"
#include "models/review_forms.hpp"

namespace orvane {
namespace {

TEST(SeverityTest, WordsRanksAndMembersFollowOneOrder) {
  const struct {
    Severity level;
    const char* word;
    std::size_t rank;
  } rows[] = {
      {Severity::CRITICAL, "critical", 0}, {Severity::HIGH, "high", 1},
      {Severity::MEDIUM, "medium", 2},     {Severity::LOW, "low", 3},
      {Severity::INFO, "info", 4},
  };
  // The table must have one row per word in kWords, so adding a level without a row fails here.
  ASSERT_EQ(std::size(rows), severity::kWords.size());
  for (const auto& row : rows) {
    EXPECT_EQ(severity::kWords[row.rank], row.word);
    EXPECT_EQ(severity::word(row.level), row.word);
    EXPECT_EQ(severity::rank(row.level), row.rank);
    EXPECT_EQ(severity::rank_of(row.word), row.rank);
    EXPECT_EQ(severity::from_word(row.word), row.level);
    EXPECT_EQ(severity::parse(row.word), row.level);
    EXPECT_EQ(severity::parse_threshold(row.word), row.level);
    // The structured answers' enumerations read and write the same words.
    EXPECT_EQ(value_text(PRIssueSeverityEnum{row.level}), row.word);
    EXPECT_EQ(enum_from_text<IssueSeverity>(row.word), row.level);
  }
}

TEST(SeverityTest, WordsAreExact) {
  // Matching is case and space sensitive. from_word and rank_of return nullopt rather than throw
  // for any other text, including the empty string.
  for (const char* text : {"CRITICAL", "High", " low", "", "none", "urgent"}) {
    EXPECT_EQ(severity::from_word(text), std::nullopt) << text;
    EXPECT_EQ(severity::rank_of(text), std::nullopt) << text;
  }
}

TEST(SeverityTest, AtOrAboveComparesByRank) {
  // A lower rank is more severe, so at_or_above holds when the first rank is at most the second.
  // CRITICAL (0) against HIGH (1) holds, while MEDIUM (2) against HIGH (1) does not.
  EXPECT_TRUE(severity::at_or_above(Severity::CRITICAL, Severity::HIGH));
  EXPECT_TRUE(severity::at_or_above(Severity::HIGH, Severity::HIGH));
  EXPECT_FALSE(severity::at_or_above(Severity::MEDIUM, Severity::HIGH));
  EXPECT_TRUE(severity::at_or_above(Severity::LOW, Severity::INFO));
  EXPECT_FALSE(severity::at_or_above(Severity::INFO, Severity::LOW));
}

TEST(SeverityTest, ParseRejectsOtherWordsNamingThem) {
  try {
    // parse throws std::invalid_argument naming the word and listing the five accepted words.
    severity::parse("none");
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(),
                 "unknown severity 'none': expected one of critical, high, medium, low, info");
  }
}

TEST(SeverityTest, ThresholdAcceptsNoneAndRejectsOtherWords) {
  // parse_threshold also accepts "none", returning nullopt, and lists "none" among the accepted
  // words; any other word, even one differing only in case, is refused.
  EXPECT_EQ(severity::parse_threshold("none"), std::nullopt);
  try {
    severity::parse_threshold("Medium");
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(),
                 "unknown severity 'Medium': expected one of critical, high, medium, low, info, "
                 "none");
  }
}

TEST(SeverityTest, RecordsReadTheTableWordsOnly) {
  const Json issue = {{"description", "d"}, {"severity", "high"}};
  // A record reads the severity only in lower case, so "HIGH" gives a ValidationError, and the
  // schema's enum lists the five words in rank order.
  EXPECT_EQ(record::from_json<CodeIssue>(issue).severity, Severity::HIGH);
  Json shouted = issue;
  shouted["severity"] = "HIGH";
  EXPECT_THROW(record::from_json<CodeIssue>(shouted), ValidationError);
  EXPECT_EQ(record::json_schema<CodeIssue>()["properties"]["severity"]["enum"],
            Json::array({"critical", "high", "medium", "low", "info"}));
}

}  // namespace
}  // namespace orvane
