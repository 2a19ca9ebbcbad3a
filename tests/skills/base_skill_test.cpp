/*
 * Checks the frame shared by ReadFileSkill, WriteFileSkill and SearchFilesSkill. It covers each
 * skill's declared name, description, confirmation flag and ordered parameter descriptors, and how
 * constructor options override those defaults. It tests how a sandbox validator is made, kept,
 * replaced or removed, and what validate_arguments refuses. It checks the order in which a call is
 * handled: argument refusal, then sandbox refusal, then the work. Most calls use execute_now for a
 * direct result; one drives the coroutine execute on an io_context. Results are often compared
 * through testing::summary strings that begin with the status and then the error.
 */
#include "skills/base_skill.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <stdexcept>

#include "skill_test_support.hpp"
#include "skills/disk_tools.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

using testing::TempDir;

// One expected descriptor; an empty optional means the skill must declare no default or no enum
// list, because the fields are compared as whole optionals.
struct DescriptorRow {
  std::string name;
  std::string param_type;
  bool required;
  std::optional<Json> default_value;
  std::optional<std::vector<Json>> enum_values;
  std::string description;
};

// Compares position by position, so the order of the declared parameters is part of what is
// checked, not only their content.
void expect_descriptors(const Skill& skill, const std::vector<DescriptorRow>& rows) {
  // ASSERT rather than EXPECT: on a size mismatch the function returns here, so the loop never
  // indexes past the end of either vector.
  ASSERT_EQ(skill.parameters.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Names the failing row in the gtest output, since all rows share the same EXPECT lines.
    SCOPED_TRACE(rows[i].name);
    const SkillParameter& parameter = skill.parameters[i];
    EXPECT_EQ(parameter.name, rows[i].name);
    EXPECT_EQ(parameter.param_type, rows[i].param_type);
    EXPECT_EQ(parameter.required, rows[i].required);
    // An empty optional expects no default, while Json(1) expects an engaged default equal to 1.
    EXPECT_EQ(parameter.default_value, rows[i].default_value);
    EXPECT_EQ(parameter.enum_values, rows[i].enum_values);
    EXPECT_EQ(parameter.description, rows[i].description);
  }
}

TEST(SkillDeclarations, ReadFileSkillFieldsAndDescriptors) {
  const ReadFileSkill skill;
  EXPECT_EQ(skill.name, "read_file");
  EXPECT_EQ(skill.description, "Read the contents of a file");
  EXPECT_FALSE(skill.requires_confirmation);
  // start_line declares a default of 1 but end_line none, so an absent end means reading to the
  // end of the file.
  expect_descriptors(
      skill, {{"path", "string", true, {}, {}, "Path to the file to read"},
              {"start_line", "integer", false, Json(1), {}, "Starting line number (1-based)"},
              {"end_line", "integer", false, {}, {}, "Ending line number (inclusive)"}});
}

TEST(SkillDeclarations, WriteFileSkillFieldsAndDescriptors) {
  const WriteFileSkill skill;
  EXPECT_EQ(skill.name, "write_file");
  EXPECT_EQ(skill.description, "Write content to a file (creates or overwrites)");
  EXPECT_TRUE(skill.requires_confirmation);
  // Only mode restricts its values, to the two listed, and defaults to the first of them.
  expect_descriptors(
      skill, {{"path", "string", true, {}, {}, "Path to the file to write"},
              {"content", "string", true, {}, {}, "Content to write to the file"},
              {"mode", "string", false, Json("overwrite"), std::vector<Json>{"overwrite", "append"},
               "Write mode: 'overwrite' or 'append'"}});
}

TEST(SkillDeclarations, SearchFilesSkillFieldsAndDescriptors) {
  const SearchFilesSkill skill;
  EXPECT_EQ(skill.name, "search_files");
  EXPECT_EQ(skill.description, "Search for files by glob pattern and optionally by content");
  EXPECT_FALSE(skill.requires_confirmation);
  // The directory descriptor carries no default although execute falls back to ".".
  expect_descriptors(
      skill,
      {{"pattern", "string", true, {}, {}, "Glob pattern to match files (e.g., '**/*.py')"},
       {"content_pattern", "string", false, {}, {}, "Regex pattern to search in file contents"},
       {"directory",
        "string",
        false,
        {},
        {},
        "Directory to search in (default: current directory)"},
       {"max_results", "integer", false, Json(100), {}, "Maximum number of results to return"}});
}

// Shrinking and editing one instance's list must leave a second instance at three entries with the
// original text, so descriptors are not shared between instances.
TEST(SkillDeclarations, EachInstanceOwnsItsDescriptorList) {
  ReadFileSkill first;
  const ReadFileSkill second;
  first.parameters.pop_back();
  first.parameters[0].description = "changed";
  EXPECT_EQ(second.parameters.size(), 3U);
  EXPECT_EQ(second.parameters[0].description, "Path to the file to read");
}

// Designated options change only the fields they name: the name becomes "reader" while the
// description keeps the class default.
TEST(SkillDeclarations, ConstructorArgumentsOverrideDefaults) {
  const WriteFileSkill unconfirmed({.requires_confirmation = false});
  EXPECT_FALSE(unconfirmed.requires_confirmation);
  const ReadFileSkill confirmed({.name = "reader", .requires_confirmation = true});
  EXPECT_TRUE(confirmed.requires_confirmation);
  EXPECT_EQ(confirmed.name, "reader");
  EXPECT_EQ(confirmed.description, "Read the contents of a file");
}

// A default-built skill gets a validator whose only root is the working directory at construction;
// a given validator is kept as the very same pointer.
TEST(SkillDeclarations, SandboxIsCreatedWhenAbsentAndKeptWhenGiven) {
  const TempDir dir;
  // Must come before the skill is built, because the default sandbox root is taken from the
  // working directory when the skill is constructed.
  const testing::ScopedWorkingDirectory cwd(dir.path());
  const SearchFilesSkill defaulted;
  ASSERT_NE(defaulted.sandbox(), nullptr);
  EXPECT_EQ(defaulted.sandbox()->roots(), std::vector<std::filesystem::path>{dir.path()});

  const auto given = testing::sandbox_at("/");
  const SearchFilesSkill kept({.sandbox = given});
  EXPECT_EQ(kept.sandbox(), given);
}

// Only the named call removes the validator; then the skills reach outside the former root.
TEST(SkillDeclarations, OnlyRemoveSandboxLiftsTheConfinement) {
  const TempDir dir;
  const TempDir outside;
  // The file lies in a second temporary directory, outside the sandbox root used below.
  const std::string outside_file = outside.write("x.txt", "dehors\n").string();
  const auto sandbox = testing::sandbox_at(dir.path());
  ReadFileSkill reader({.sandbox = sandbox});
  WriteFileSkill writer({.sandbox = sandbox});

  // A null validator is refused with invalid_argument, and the skill keeps its current validator,
  // as the two checks after the catch confirm.
  try {
    reader.replace_sandbox(nullptr);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "sandbox: a validator is required (remove_sandbox removes it)");
  }
  EXPECT_EQ(reader.sandbox(), sandbox);
  EXPECT_EQ(reader.execute_now({{"path", outside_file}}).status, SkillResultStatus::DENIED);

  // Each skill holds its own sandbox pointer, so both must be removed before the writer may write
  // outside the root.
  reader.remove_sandbox();
  writer.remove_sandbox();
  EXPECT_EQ(reader.sandbox(), nullptr);
  // After removal the read reaches the outside file; the write then uses the default overwrite
  // mode, so the next read returns only the new text with no trailing newline.
  EXPECT_EQ(reader.execute_now({{"path", outside_file}}).output, "dehors\n");
  EXPECT_EQ(writer.execute_now({{"path", outside_file}, {"content", "écrit"}}).status,
            SkillResultStatus::SUCCESS);
  EXPECT_EQ(reader.execute_now({{"path", outside_file}}).output, "écrit");

  // Giving the validator back confines reads again to the root.
  reader.replace_sandbox(sandbox);
  EXPECT_EQ(reader.execute_now({{"path", outside_file}}).status, SkillResultStatus::DENIED);
}

// An empty string means the arguments are accepted; otherwise the first problem is returned. The
// object check comes first, then required parameters in declared order, so path is reported before
// content. Value kinds and unknown keys are not checked here.
TEST(ValidateArguments, RefusesNonObjectsAndMissingRequiredParameters) {
  const WriteFileSkill skill;
  struct Row {
    Json arguments;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {Json::array({"path"}), "Arguments must be an object"},
      {Json("path"), "Arguments must be an object"},
      {Json(nullptr), "Arguments must be an object"},
      {Json::object(), "Missing required parameter: path"},
      {{{"path", "a.txt"}}, "Missing required parameter: content"},
      // A null value is present; kinds are the skill's business.
      {{{"path", nullptr}, {"content", 3}}, ""},
      {{{"path", "a.txt"}, {"content", ""}, {"extra", 1}}, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(skill.validate_arguments(row.arguments), row.expected) << row.arguments.dump();
  }
}

// A validator refusal must come back unchanged, before any argument is read or any file
// touched; an argument refusal comes first of all.
TEST(SkillFrame, ValidationThenSandboxThenWork) {
  const TempDir dir;
  const TempDir outside;
  const auto sandbox = testing::sandbox_at(dir.path());
  const std::string outside_file = (outside.path() / "x.txt").string();
  // The refusal is taken from the validator itself so each DENIED result below can be compared to
  // exactly that text.
  const std::string refusal = sandbox->validate_path(outside_file);
  ASSERT_FALSE(refusal.empty());
  EXPECT_EQ(refusal,
            "Access denied: path '" + outside_file + "' is outside the allowed directories");

  const ReadFileSkill reader({.sandbox = sandbox});
  const WriteFileSkill writer({.sandbox = sandbox});
  const SearchFilesSkill searcher({.sandbox = sandbox});

  // Missing arguments give ERROR before any path is checked; the searcher's directory "." lies
  // inside the root, so only the missing pattern is reported.
  EXPECT_EQ(testing::summary(reader.execute_now(Json::object())),
            "ERROR|Missing required parameter: path|");
  EXPECT_EQ(testing::summary(writer.execute_now({{"content", "x"}})),
            "ERROR|Missing required parameter: path|");
  EXPECT_EQ(testing::summary(searcher.execute_now({{"directory", "."}})),
            "ERROR|Missing required parameter: pattern|");

  // The validator's message is passed through unchanged as the error, with DENIED as the status.
  EXPECT_EQ(testing::summary(reader.execute_now({{"path", outside_file}})),
            "DENIED|" + refusal + "|");
  EXPECT_EQ(testing::summary(writer.execute_now({{"path", outside_file}, {"content", "x"}})),
            "DENIED|" + refusal + "|");
  // The denied write must not have created the file, which shows the refusal came before any file
  // was touched.
  EXPECT_FALSE(std::filesystem::exists(outside_file));
  // The searcher checks its directory argument against the validator, so its refusal names the
  // directory rather than a file.
  const std::string outside_dir_refusal = sandbox->validate_path(outside.path().string());
  EXPECT_EQ(testing::summary(
                searcher.execute_now({{"pattern", "*"}, {"directory", outside.path().string()}})),
            "DENIED|" + outside_dir_refusal + "|");
}

// execute returns a coroutine; co_spawn with use_future gives a future that is set only once the
// loop runs it.
TEST(SkillFrame, ExecuteRunsToCompletionOnTheEventLoop) {
  const TempDir dir;
  dir.write("a.txt", "one\n");
  const ReadFileSkill skill({.sandbox = testing::sandbox_at(dir.path())});
  boost::asio::io_context loop;
  auto pending = boost::asio::co_spawn(
      loop, skill.execute({{"path", (dir.path() / "a.txt").string()}}), boost::asio::use_future);
  // Runs the coroutine to completion on this thread; calling get before run would wait forever,
  // since nothing else drives the loop.
  loop.run();
  const SkillResult result = pending.get();
  EXPECT_EQ(result.status, SkillResultStatus::SUCCESS);
  EXPECT_EQ(result.output, "one\n");
}

}  // namespace
}  // namespace orvane
