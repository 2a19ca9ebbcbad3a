/*
 * Exercises ReadFileSkill on real files in a temporary directory that is also the working
 * directory and the default sandbox root. It checks line ranges and the data reported with them,
 * newline and invalid-byte handling, and path normalisation. It also covers how each failure maps
 * to ERROR or DENIED, the 64 MiB read limit on huge sparse files, and a wrong-kind path escaping
 * as an exception. A permission refusal is checked in an unprivileged child process.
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

// Member order matters: dir is built first, cwd then moves into it, and only then is skill built,
// so its default sandbox root is the temporary directory. Destruction runs in reverse, restoring
// the working directory before dir is removed.
class ReadFileTest : public ::testing::Test {
 protected:
  ReadFileTest() : cwd(dir.path()) {}
  SkillResult read(Json arguments) const { return skill.execute_now(arguments); }

  TempDir dir;
  testing::ScopedWorkingDirectory cwd;
  ReadFileSkill skill;  // default sandbox: the working directory
};

std::string numbered_lines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

// When end_line is absent or counts as unset, the reported end is start + lines_read - 1: start 20
// on ten lines reads 0 and reports 19, start 0 reads 10 and reports 9, and an empty file reports
// 0. A given end_line is reported as given, even past the end (50) or before the start (2).
TEST_F(ReadFileTest, RangesOfLines) {
  dir.write("ten.txt", numbered_lines(10));
  dir.write("empty.txt", "");
  struct Row {
    std::string path;
    Json start_line;  // null: absent
    Json end_line;    // null: absent
    std::string output;
    int lines_read;
    Json reported_start;
    Json reported_end;
  };
  const std::vector<Row> rows = {
      {"empty.txt", nullptr, nullptr, "", 0, 1, 0},
      {"ten.txt", nullptr, nullptr, numbered_lines(10), 10, 1, 10},
      {"ten.txt", 3, 5, "line 3\nline 4\nline 5\n", 3, 3, 5},
      {"ten.txt", 8, 50, "line 8\nline 9\nline 10\n", 3, 8, 50},
      {"ten.txt", 20, nullptr, "", 0, 20, 19},
      {"ten.txt", 5, 2, "", 0, 5, 2},
      {"ten.txt", 1, 0, numbered_lines(10), 10, 1, 10},      // 0 counts as not set
      {"ten.txt", 9, false, "line 9\nline 10\n", 2, 9, 10},  // so does false
      {"ten.txt", 0, nullptr, numbered_lines(10), 10, 0, 9},
      {"ten.txt", -2, 10, "line 8\nline 9\nline 10\n", 3, -2, 10},  // end-relative start
  };
  for (const auto& row : rows) {
    Json arguments = {{"path", row.path}};
    // A null in the row means the key is left out; an explicit null start_line is a failure, as
    // the failure table shows.
    if (!row.start_line.is_null()) arguments["start_line"] = row.start_line;
    if (!row.end_line.is_null()) arguments["end_line"] = row.end_line;
    const SkillResult result = read(arguments);
    SCOPED_TRACE(arguments.dump());
    ASSERT_EQ(result.status, SkillResultStatus::SUCCESS) << result.error;
    EXPECT_EQ(result.output, row.output);
    const Json expected = {{"path", row.path},
                           {"lines_read", row.lines_read},
                           {"start_line", row.reported_start},
                           {"end_line", row.reported_end}};
    EXPECT_EQ(result.data.dump(), expected.dump());  // key order included
  }
}

// CR LF and lone CR both become LF, each invalid byte is replaced by its own replacement sequence,
// a leading byte-order mark is kept, and a last line without a feed still counts as a line.
TEST_F(ReadFileTest, TextConvention) {
  struct Row {
    std::string bytes;
    std::string output;
    int lines;
  };
  const std::vector<Row> rows = {
      {"a\nb", "a\nb", 2},                                            // last line without a feed
      {"a\r\nb\rc\n", "a\nb\nc\n", 3},                                // CR LF and lone CR
      {"ok \xff\xfe end\n", "ok \xEF\xBF\xBD\xEF\xBF\xBD end\n", 1},  // invalid bytes
      {"\xEF\xBB\xBFhi\n", "\xEF\xBB\xBFhi\n", 1},                    // the BOM stays
  };
  for (const auto& row : rows) {
    // Every row rewrites the same file, so each read sees only that row's bytes.
    dir.write("t.txt", row.bytes);
    const SkillResult result = read({{"path", "t.txt"}});
    ASSERT_EQ(result.status, SkillResultStatus::SUCCESS);
    EXPECT_EQ(result.output, row.output);
    EXPECT_EQ(result.data["lines_read"], row.lines);
  }
}

// The data carries the normalised path, so "./a//./b.txt" becomes "a/b.txt", while error messages
// quote the argument exactly as given.
TEST_F(ReadFileTest, PathIsNormalisedInDataAndQuotedAsGivenInMessages) {
  dir.write("a/b.txt", "x\n");
  const SkillResult result = read({{"path", "./a//./b.txt"}});
  ASSERT_EQ(result.status, SkillResultStatus::SUCCESS);
  EXPECT_EQ(result.data["path"], "a/b.txt");
  EXPECT_EQ(read({{"path", "./a//missing.txt"}}).error, "File not found: ./a//missing.txt");
}

// On every failure the output is empty. A dangling link counts as a missing file, a directory or
// FIFO is "Not a file", and kind errors in start_line or end_line come after the "Failed to read
// file: " prefix.
TEST_F(ReadFileTest, FailureTable) {
  dir.write("ten.txt", numbered_lines(10));
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink("nowhere.txt", dir.path() / "dangling");
  // A named pipe exists but is not a regular file; its row expects refusal by kind rather than an
  // attempt to read it.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
  struct Row {
    Json arguments;
    SkillResultStatus status;
    std::string error;  // exact, or a prefix when `prefix_only`
    bool prefix_only;
  };
  const std::vector<Row> rows = {
      {{{"start_line", 2}}, SkillResultStatus::ERROR, "Missing required parameter: path", false},
      {{{"path", "../x.txt"}},
       SkillResultStatus::DENIED,
       "Access denied: path '../x.txt' is outside the allowed directories",
       false},
      {{{"path", "missing.txt"}}, SkillResultStatus::ERROR, "File not found: missing.txt", false},
      {{{"path", "dangling"}}, SkillResultStatus::ERROR, "File not found: dangling", false},
      {{{"path", "folder/"}}, SkillResultStatus::ERROR, "Not a file: folder/", false},
      {{{"path", "fifo"}}, SkillResultStatus::ERROR, "Not a file: fifo", false},
      {{{"path", "ten.txt"}, {"start_line", "3"}},
       SkillResultStatus::ERROR,
       "Failed to read file: start_line must be an integer, not string",
       false},
      {{{"path", "ten.txt"}, {"start_line", nullptr}},
       SkillResultStatus::ERROR,
       "Failed to read file: ",
       true},
      {{{"path", "ten.txt"}, {"start_line", 2}, {"end_line", "5"}},
       SkillResultStatus::ERROR,
       "Failed to read file: end_line must be an integer, not string",
       false},
      {{{"path", "ten.txt"}, {"start_line", 2.0}, {"end_line", 5}},
       SkillResultStatus::ERROR,
       "Failed to read file: start_line must be an integer, not float",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.dump());
    const SkillResult result = read(row.arguments);
    EXPECT_EQ(result.status, row.status);
    if (row.prefix_only) {
      EXPECT_TRUE(result.error.starts_with(row.error)) << result.error;
    } else {
      EXPECT_EQ(result.error, row.error);
    }
    EXPECT_EQ(result.output, "");
  }
}

// A huge sparse file: only what the range needs is read, and never more than the limit.
TEST_F(ReadFileTest, HugeFileIsReadOnlyAsFarAsTheLinesAskedFor) {
  // 1 GiB, far beyond the 64 MiB limit; resize_file pads with zero bytes, so huge.txt is two short
  // lines followed by zeros.
  constexpr off_t kSize = off_t{1} << 30;
  dir.write("huge.txt", "line 1\nline 2\n");
  fs::resize_file(dir.path() / "huge.txt", kSize);
  dir.write("zeros.bin", "");
  fs::resize_file(dir.path() / "zeros.bin", kSize);
  struct Row {
    Json arguments;
    SkillResultStatus status;
    std::string text;  // the output on success, else the error
  };
  const std::vector<Row> rows = {
      {{{"path", "huge.txt"}, {"start_line", 1}, {"end_line", 1}},
       SkillResultStatus::SUCCESS,
       "line 1\n"},
      {{{"path", "huge.txt"}, {"start_line", 2}, {"end_line", 2}},
       SkillResultStatus::SUCCESS,
       "line 2\n"},
      {{{"path", "zeros.bin"}, {"start_line", 1}, {"end_line", 1}},
       SkillResultStatus::ERROR,
       "Failed to read file: the lines asked for extend past the first 64 MiB of zeros.bin, the "
       "most read at once"},
      {{{"path", "huge.txt"}},
       SkillResultStatus::ERROR,
       "Failed to read file: huge.txt is larger than 64 MiB, the most read at once; ask for "
       "lines counted from the start"},
      {{{"path", "huge.txt"}, {"start_line", -1}, {"end_line", 1}},
       SkillResultStatus::ERROR,
       "Failed to read file: huge.txt is larger than 64 MiB, the most read at once; ask for "
       "lines counted from the start"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.dump());
    const SkillResult result = read(row.arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.status == SkillResultStatus::SUCCESS ? result.output : result.error, row.text);
  }
}

// validate_arguments does not check value kinds, so a numeric path is not turned into an ERROR
// result and the exception reaches the caller.
TEST_F(ReadFileTest, PathOfAnotherKindReachesTheCaller) {
  EXPECT_THROW(read({{"path", 42}}), std::invalid_argument);
}

// Root reads anything, so the permission row runs as "nobody" in a child process.
TEST_F(ReadFileTest, UnreadableFileIsDenied) {
  // Others may enter the directory, but nobody may read the file itself, so the unprivileged child
  // can reach the path yet fail to open it.
  dir.write("locked.txt", "secret\n");
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path() / "locked.txt", fs::perms::none);
  // The lambda runs in the child and its summary string comes back as the outcome.
  const std::string outcome = testing::run_unprivileged([&] {
    const ReadFileSkill reader({.sandbox = testing::sandbox_at(dir.path())});
    return testing::summary(reader.execute_now({{"path", (dir.path() / "locked.txt").string()}}));
  });
  EXPECT_EQ(outcome, "DENIED|Permission denied: " + (dir.path() / "locked.txt").string() + "|");
}

}  // namespace
}  // namespace orvane
