/*
 * Tests the write-file skill in a temporary working directory. The tests cover creating parent
 * directories, overwrite and append modes, the reported byte count and path, keeping permission
 * bits, writing through symlinks, argument errors, and what a failed or killed write leaves
 * behind. The interrupted-write tests stop a write partway with the file-size limit, either in
 * this process or in a forked child. The permission tests run the skill as another user.
 * names_in() then checks that nothing but the target file is left in the directory.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "skill_test_support.hpp"
#include "skills/disk_tools.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;

// dir is declared before cwd, so the directory exists before the working directory moves into it
// and outlives the move back.
class WriteFileTest : public ::testing::Test {
 protected:
  WriteFileTest() : cwd(dir.path()) {}
  SkillResult write(Json arguments) const { return skill.execute_now(arguments); }
  // Returns the sorted names in one directory. The tests use it to show that no temporary file is
  // left beside the target.
  std::vector<std::string> names_in(const fs::path& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  testing::ScopedWorkingDirectory cwd;
  WriteFileSkill skill;
};

// The parents a and a/b do not exist beforehand and are created. The byte count is the length of
// the content.
TEST_F(WriteFileTest, CreatesParentsAndReportsBytes) {
  const SkillResult result = write({{"path", "a/b/c.txt"}, {"content", "abc"}});
  ASSERT_EQ(result.status, SkillResultStatus::SUCCESS) << result.error;
  EXPECT_EQ(result.output, "Successfully wrote 3 bytes to a/b/c.txt");
  EXPECT_EQ(result.data.dump(), R"({"path":"a/b/c.txt","bytes_written":3,"mode":"overwrite"})");
  EXPECT_EQ(slurp(dir.path() / "a/b/c.txt"), "abc");
}

TEST_F(WriteFileTest, ModesAndContents) {
  struct Row {
    std::string initial;  // "<none>": no file before
    Json mode;            // null: absent
    std::string content;
    std::string expected_file;
    std::size_t bytes;
  };
  // Any mode other than exactly "append" overwrites, including other capitalisations, other
  // strings and numbers, and data["mode"] echoes the value given. "éé" is two characters but four
  // bytes. "line\r\n" appended to "old" keeps the CR LF and counts 6 bytes.
  const std::vector<Row> rows = {
      {"a much longer old content\n", nullptr, "new", "new", 3},
      {"old\n", "append", "more\n", "old\nmore\n", 5},
      {"<none>", "append", "fresh", "fresh", 5},
      {"old", nullptr, "", "", 0},
      {"old", "Append", "x", "x", 1},  // only "append" exactly appends
      {"old", "sideways", "x", "x", 1},
      {"old", 7, "x", "x", 1},
      {"old", "overwrite", "éé", "éé", 4},  // UTF-8 bytes are counted
      {"old", "append", "line\r\n", "oldline\r\n", 6},
  };
  for (const auto& row : rows) {
    const fs::path target = dir.path() / "f.txt";
    fs::remove(target);
    if (row.initial != "<none>") dir.write("f.txt", row.initial);
    Json arguments = {{"path", "f.txt"}, {"content", row.content}};
    if (!row.mode.is_null()) arguments["mode"] = row.mode;
    SCOPED_TRACE(arguments.dump());
    const SkillResult result = write(arguments);
    ASSERT_EQ(result.status, SkillResultStatus::SUCCESS) << result.error;
    EXPECT_EQ(slurp(target), row.expected_file);
    EXPECT_EQ(result.data["bytes_written"], row.bytes);
    EXPECT_EQ(result.data["mode"], row.mode.is_null() ? Json("overwrite") : row.mode);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.txt"});  // no temporary left
}

TEST_F(WriteFileTest, OutputQuotesThePathAsGivenAndDataNormalisesIt) {
  const SkillResult result = write({{"path", ".//d/./x.txt"}, {"content", "x"}});
  EXPECT_EQ(result.output, "Successfully wrote 1 bytes to .//d/./x.txt");
  // The data path drops the "./" and "//" parts: ".//d/./x.txt" becomes "d/x.txt".
  EXPECT_EQ(result.data["path"], "d/x.txt");
}

TEST_F(WriteFileTest, OverwriteKeepsPermissionBitsAndWritesThroughLinks) {
  dir.write("script.sh", "old");
  fs::permissions(dir.path() / "script.sh", fs::perms(0750));
  ASSERT_EQ(write({{"path", "script.sh"}, {"content", "new"}}).status, SkillResultStatus::SUCCESS);
  // Mode 0750 survives an overwrite.
  EXPECT_EQ(fs::status(dir.path() / "script.sh").permissions(), fs::perms(0750));

  dir.write("real/target.txt", "old");
  fs::create_symlink("real/target.txt", dir.path() / "link.txt");
  ASSERT_EQ(write({{"path", "link.txt"}, {"content", "via link"}}).status,
            SkillResultStatus::SUCCESS);
  // link.txt is still a symlink afterwards, and its target holds the new content, so the write
  // went through the link instead of replacing it.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(slurp(dir.path() / "real/target.txt"), "via link");
}

TEST_F(WriteFileTest, FailureTable) {
  dir.write("keep.txt", "kept");
  dir.write("plain", "a file");
  fs::create_directory(dir.path() / "folder");
  struct Row {
    Json arguments;
    SkillResultStatus status;
    std::string error;
  };
  // The last row puts an array in new/dir/x.txt. The check below that new does not exist shows
  // that parents are not created when the content is refused.
  const std::vector<Row> rows = {
      {{{"content", "x"}}, SkillResultStatus::ERROR, "Missing required parameter: path"},
      {{{"path", "x.txt"}}, SkillResultStatus::ERROR, "Missing required parameter: content"},
      {{{"path", "../x.txt"}, {"content", "x"}},
       SkillResultStatus::DENIED,
       "Access denied: path '../x.txt' is outside the allowed directories"},
      {{{"path", "folder"}, {"content", "x"}},
       SkillResultStatus::ERROR,
       "Failed to write file: Is a directory"},
      {{{"path", "plain/child.txt"}, {"content", "x"}},
       SkillResultStatus::ERROR,
       "Failed to write file: Not a directory"},
      // Refused before anything is created or opened: the old content stays.
      {{{"path", "keep.txt"}, {"content", 12}},
       SkillResultStatus::ERROR,
       "Failed to write file: content must be a string, not number"},
      {{{"path", "keep.txt"}, {"content", nullptr}},
       SkillResultStatus::ERROR,
       "Failed to write file: content must be a string, not null"},
      {{{"path", "keep.txt"}, {"content", std::string("bad \xff byte")}},
       SkillResultStatus::ERROR,
       "Failed to write file: content is not valid UTF-8"},
      {{{"path", "new/dir/x.txt"}, {"content", Json::array()}},
       SkillResultStatus::ERROR,
       "Failed to write file: content must be a string, not array"},
  };
  for (const auto& row : rows) {
    // The replace handler is needed because one row holds a byte that is not UTF-8, and the
    // default dump() throws on it.
    SCOPED_TRACE(row.arguments.dump(-1, ' ', false, Json::error_handler_t::replace));
    const SkillResult result = write(row.arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.error, row.error);
  }
  EXPECT_EQ(slurp(dir.path() / "keep.txt"), "kept");
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
}

TEST_F(WriteFileTest, PathOfAnotherKindReachesTheCaller) {
  // A path that is not a string throws invalid_argument to the caller. Content of the wrong type,
  // by contrast, becomes an error result.
  EXPECT_THROW(write({{"path", 5}, {"content", "x"}}), std::invalid_argument);
}

// A write that fails midway (the file-size limit stops it after 64 KiB) leaves the old content
// whole and no temporary file behind.
TEST_F(WriteFileTest, FailedOverwriteKeepsTheOldContent) {
  dir.write("big.txt", "the old content\n");
  // The file-size limit and the SIGXFSZ handler apply to the whole test process, so both are saved
  // here and restored right after the call. While SIGXFSZ is ignored, a write past the limit fails
  // with EFBIG, "File too large", instead of killing the process.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 1 MiB of content against a 64 KiB limit, so the write must fail partway.
  const SkillResult result = write({{"path", "big.txt"}, {"content", std::string(1 << 20, 'x')}});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(result.status, SkillResultStatus::ERROR);
  EXPECT_EQ(result.error, "Failed to write file: File too large");
  EXPECT_EQ(slurp(dir.path() / "big.txt"), "the old content\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"big.txt"});
}

// Runs `write` in a child process whose file-size limit is 64 KiB, with SIGXFSZ ignored (the
// write fails with EFBIG, as on a full disk) or left to kill the child mid-write.
std::string under_size_limit(bool killed, const std::function<SkillResult()>& write) {
  // The child writes its summary into the pipe. The parent reads until end of file, which comes
  // when the child exits and its end of the pipe closes.
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    struct rlimit small {};
    ::getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // _exit below ends the child without running the exit handlers it shares with the test
    // process.
    const std::string out = testing::summary(write());
    const ssize_t ignored = ::write(channel[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t got = 0; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by the signal wrote nothing, so the outcome is then only "killed by" followed
  // by the signal number.
  if (WIFSIGNALED(status)) out += "killed by " + std::to_string(WTERMSIG(status));
  return out;
}

// Appends or overwrites that stop midway: a failure changes nothing, and a killed overwrite
// leaves the old content and no temporary file.
TEST_F(WriteFileTest, InterruptedWritesLeaveTheOldContentAndNothingElse) {
  struct Row {
    std::string mode;
    bool killed;
    std::string outcome;
  };
  // Each write is 60000 + 65536 = 125536 bytes, about twice the 65536-byte limit. The first two
  // rows fail with EFBIG; in the third, the signal kills the child mid-write.
  const std::vector<Row> rows = {
      {"append", false, "ERROR|Failed to write file: File too large|"},
      {"overwrite", false, "ERROR|Failed to write file: File too large|"},
      {"overwrite", true, "killed by " + std::to_string(SIGXFSZ)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode + (row.killed ? " killed" : " failed"));
    dir.write("file.txt", "the old content\n");
    const std::string outcome = under_size_limit(row.killed, [&] {
      return write(
          {{"path", "file.txt"}, {"content", std::string(60000 + 65536, 'x')}, {"mode", row.mode}});
    });
    EXPECT_EQ(outcome, row.outcome);
    // After every row the file must hold the old content whole, whether the write failed, was
    // killed, or was an append.
    EXPECT_EQ(slurp(dir.path() / "file.txt"), "the old content\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file.txt"});
  }
}

// Root writes anywhere, so the permission rows run as "nobody" in a child process.
TEST_F(WriteFileTest, ReadOnlyFileInAWritableDirectoryIsNotReplaced) {
  // readonly.txt is 0444 in a 0777 directory. The directory alone would let the file be replaced,
  // but both overwrite and append must be refused with DENIED and leave "keep".
  dir.write("open/readonly.txt", "keep");
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(dir.path() / "open", fs::perms(0777));
  fs::permissions(dir.path() / "open/readonly.txt", fs::perms(0444));
  const std::string target = (dir.path() / "open/readonly.txt").string();
  const std::string outcome = testing::run_unprivileged([&] {
    const WriteFileSkill writer({.sandbox = testing::sandbox_at(dir.path())});
    return testing::summary(writer.execute_now({{"path", target}, {"content", "x"}})) + "\n" +
           testing::summary(
               writer.execute_now({{"path", target}, {"content", "x"}, {"mode", "append"}}));
  });
  EXPECT_EQ(outcome,
            "DENIED|Permission denied: " + target + "|\nDENIED|Permission denied: " + target + "|");
  EXPECT_EQ(slurp(target), "keep");
}

// Root writes anywhere, so the permission rows run as "nobody" in a child process.
TEST_F(WriteFileTest, UnwritableDirectoryIsDenied) {
  // locked is 0555, so three writes there are each refused with DENIED: a new file, an existing
  // file, and a file in a subdirectory that would have to be created.
  dir.write("locked/old.txt", "old");
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(dir.path() / "locked", fs::perms(0555));
  const std::string target = (dir.path() / "locked/new.txt").string();
  const std::string existing = (dir.path() / "locked/old.txt").string();
  const std::string nested = (dir.path() / "locked/sub/new.txt").string();
  const std::string outcome = testing::run_unprivileged([&] {
    const WriteFileSkill writer({.sandbox = testing::sandbox_at(dir.path())});
    return testing::summary(writer.execute_now({{"path", target}, {"content", "x"}})) + "\n" +
           testing::summary(writer.execute_now({{"path", existing}, {"content", "x"}})) + "\n" +
           testing::summary(writer.execute_now({{"path", nested}, {"content", "x"}}));
  });
  EXPECT_EQ(outcome, "DENIED|Permission denied: " + target + "|\nDENIED|Permission denied: " +
                         existing + "|\nDENIED|Permission denied: " + nested + "|");
  EXPECT_EQ(slurp(existing), "old");
}

}  // namespace
}  // namespace orvane
