/*
 * Tests run_skill and skill_result_for_model. run_skill must turn an exception from a skill into
 * an ERROR result. Long output is cut to a byte limit without splitting a UTF-8 character and is
 * marked as truncated with a note. A failed result reaches the model as its status and error only.
 */
#include "skills/skill_calls.hpp"

#include <gtest/gtest.h>

#include "skills/disk_tools.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

TEST(SkillCalls, WhatTheSkillThrowsBecomesAnErrorResult) {
  const testing::TempDir dir;
  const ReadFileSkill skill(SkillFields{.sandbox = std::make_shared<SandboxValidator>(
                                            std::vector<std::filesystem::path>{dir.path()})});
  // A number is given where a path string is expected. The test expects run_skill to return an
  // ERROR that has a message, not to throw.
  const SkillResult result = run_skill(skill, Json{{"path", 42}});
  EXPECT_EQ(result.status, SkillResultStatus::ERROR);
  EXPECT_FALSE(result.error.empty());
}

TEST(SkillCalls, ModelResponsesCutLongOutputAtACharacterBoundary) {
  struct Row {
    std::string output;
    std::size_t limit;
    std::string kept;  // the output's part before any note
    bool truncated;
  };
  // "ab", "é" and "cd" make 6 bytes, since é takes two. With a limit of 3, byte 3 falls inside é,
  // so the cut moves back to 2 bytes and the note reads "[output cut at 2 of 6 bytes]". With a
  // limit of 4, é fits whole.
  const std::vector<Row> rows = {
      {"abcdef", 6, "abcdef", false},
      {"abcdef", 4, "abcd", true},
      {"ab\xc3\xa9"
       "cd",
       3, "ab", true},  // 'é' would be split: cut before it
      {"ab\xc3\xa9"
       "cd",
       4, "ab\xc3\xa9", true},
      {"", 0, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output + " / " + std::to_string(row.limit));
    SkillResult result;
    result.output = row.output;
    result.data = {{"lines_read", 1}};
    const Json response = skill_result_for_model(result, row.limit);
    EXPECT_EQ(response.at("status"), "SUCCESS");
    const std::string output = response.at("output");
    EXPECT_TRUE(output.starts_with(row.kept));
    EXPECT_EQ(response.value("truncated", false), row.truncated);
    if (row.truncated) {
      EXPECT_NE(output.find("[output cut at " + std::to_string(row.kept.size()) + " of " +
                            std::to_string(row.output.size()) + " bytes]"),
                std::string::npos);
    } else {
      EXPECT_EQ(output, row.output);
    }
    EXPECT_EQ(response.at("data").at("lines_read"), 1);
  }
}

TEST(SkillCalls, FailuresGoToTheModelWithTheirStatusAndMessage) {
  SkillResult denied;
  denied.status = SkillResultStatus::DENIED;
  denied.error = "Access denied: path '/etc' is outside the allowed directories";
  // The response holds only status and error; no output, data or truncated keys appear.
  EXPECT_EQ(skill_result_for_model(denied, 10),
            Json({{"status", "DENIED"}, {"error", denied.error}}));
}

}  // namespace
}  // namespace orvane
