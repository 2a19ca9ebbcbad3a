/*
 * Tests select_review_files, which lists the files under a root folder that a review should read,
 * sorted by relative path, and gives each skipped file a reason word. Inside a git work tree the
 * candidates come from git: tracked and untracked files that are not ignored and still exist.
 * Otherwise, and when git is not on PATH, they come from a walk of the file system. The tests
 * cover default exclusions, the root's .orvaneignore, include and exclude patterns, a language
 * check, a size limit, a binary check and readability. Helpers run git, build SelectionOptions and
 * swap PATH.
 */
#include "host/review/file_selection.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/review/default_exclusions.hpp"
#include "host/review/run_program.hpp"
#include "support/run_unprivileged.hpp"
#include "support/temp_dir.hpp"

namespace orvane::review {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;
using Skipped = std::vector<SkippedFile>;

// Runs "git -C <directory>" with the given arguments. Because ASSERT_EQ is inside a helper, a
// failing command reports git's stderr but returns only from this function, not from the calling
// test.
void git(const fs::path& directory, std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"git", "-C", directory.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramOutput output = run_program(argv);
  ASSERT_EQ(output.exit_status, 0) << output.standard_error;
}

// The default size limit is 1024 * 1024 = 1048576 bytes, far above every test file unless a test
// passes a smaller limit.
FileSelection select(const fs::path& root, Files include = {}, Files exclude = {},
                     std::uint64_t max_file_size = 1024 * 1024) {
  SelectionOptions options;
  options.root = root.string();
  options.include = std::move(include);
  options.exclude = std::move(exclude);
  options.max_file_size = max_file_size;
  return select_review_files(options);
}

// Replaces PATH for the length of a test (to hide git, or to put a fake one first).
class ScopedPath {
 public:
  // Keeps the old PATH, if any, before overwriting it, so the destructor can put it back.
  explicit ScopedPath(const std::string& value) {
    if (const char* old = ::getenv("PATH")) saved_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
  // Restores PATH, or removes it when there was none before, so hiding or faking git does not leak
  // into later tests. Copying is deleted so the restore happens exactly once.
  ~ScopedPath() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(FileSelection, OutsideGitEveryFileGoesThroughEachRuleInTurn) {
  const testing::TempDir dir;
  dir.write("src/main.py", "print('hi')\n");
  dir.write("src/util.js", "export const x = 1;\n");
  dir.write("src/header.hpp", "#pragma once\n");  // named by the import scanner, not the agent
  dir.write("README.md", "# readme\n");
  dir.write("notes.txt", "plain text\n");
  dir.write("image.py", std::string("\x89PNG\0\0", 6));
  dir.write("late_nul.py", std::string(8 * 1024, 'x') + std::string(1, '\0'));
  dir.write("big.py", std::string(1001, '#'));
  dir.write("edge.py", std::string(1000, '#'));
  dir.write("package-lock.json", "{}");
  dir.write("node_modules/lib/index.js", "x");
  dir.write("app.min.js", "x");
  dir.write("vendor/kept.py", "x");  // re-included by .orvaneignore
  dir.write("sub dir/\xC3\xA9t\xC3\xA9 \xC3\xBC.py", "x = 1\n");
  dir.write("gen/a.gen.py", "x");
  dir.write("gen/keep.gen.py", "x");
  dir.write("secret/key.py", "x");
  dir.write(".orvaneignore", "*.gen.py\n!keep.gen.py\nsecret/\n!vendor/\n");
  // A directory named .git that git does not take for a repository: never entered.
  dir.write(".git/hooks/pre-commit.py", "x");
  fs::create_symlink("src/main.py", dir.path() / "link.py");
  fs::create_directory_symlink(dir.path() / "src", dir.path() / "linked_dir");

  // With a limit of 1000 bytes, edge.py at exactly 1000 is kept and big.py at 1001 is "too-large",
  // so the limit is inclusive. late_nul.py (8193 bytes) also fails on size. The directory symlink
  // linked_dir and the .git folder add nothing, listed or skipped, while link.py is skipped as
  // "symlink".
  const FileSelection selection = select(dir.path(), {}, {}, 1000);
  EXPECT_FALSE(selection.listed_by_git);
  EXPECT_EQ(selection.files,
            (Files{"README.md", "edge.py", "gen/keep.gen.py", "src/header.hpp", "src/main.py",
                   "src/util.js", "sub dir/\xC3\xA9t\xC3\xA9 \xC3\xBC.py", "vendor/kept.py"}));
  // The .orvaneignore lines drop a.gen.py and secret/ with reason "orvaneignore", while
  // "!keep.gen.py" brings keep.gen.py back. image.py is "binary" because of the NUL among its
  // first bytes.
  EXPECT_EQ(selection.skipped, (Skipped{
                                   {".orvaneignore", "no-language"},
                                   {"app.min.js", "default-exclusion"},
                                   {"big.py", "too-large"},
                                   {"gen/a.gen.py", "orvaneignore"},
                                   {"image.py", "binary"},
                                   {"late_nul.py", "too-large"},
                                   {"link.py", "symlink"},
                                   {"node_modules/lib/index.js", "default-exclusion"},
                                   {"notes.txt", "no-language"},
                                   {"package-lock.json", "default-exclusion"},
                                   {"secret/key.py", "orvaneignore"},
                               }));
}

// 8 KiB is 8192 bytes. late.py's NUL is at index 8192, just outside the window, so the file is
// kept. early.py's NUL is at index 8191, inside it, so the file is "binary".
TEST(FileSelection, ANulByteCountsOnlyInTheFirst8KiB) {
  const testing::TempDir dir;
  dir.write("late.py", std::string(8 * 1024, 'x') + std::string(1, '\0'));
  dir.write("early.py", std::string(8 * 1024 - 1, 'x') + std::string(1, '\0'));
  const FileSelection selection = select(dir.path());
  EXPECT_EQ(selection.files, (Files{"late.py"}));
  EXPECT_EQ(selection.skipped, (Skipped{{"early.py", "binary"}}));
}

TEST(FileSelection, ExcludeWinsOverInclude) {
  const testing::TempDir dir;
  for (const char* path : {"d.py", "src/a.py", "src/gen/b.py", "tests/c.py"}) dir.write(path, "x");
  struct Case {
    Files include;
    Files exclude;
    Files expected;
  };
  const std::vector<Case> cases = {
      {{}, {}, {"d.py", "src/a.py", "src/gen/b.py", "tests/c.py"}},
      {{"src"}, {}, {"src/a.py", "src/gen/b.py"}},
      {{"src/**"}, {"src/gen"}, {"src/a.py"}},
      {{"**/*.py"}, {"tests/"}, {"d.py", "src/a.py", "src/gen/b.py"}},
      {{"*.py"}, {}, {"d.py"}},
      {{"d.py", "tests"}, {}, {"d.py", "tests/c.py"}},
      {{"d.py"}, {"d.py"}, {}},
      {{}, {"**/*.py"}, {}},
  };
  for (const Case& row : cases) {
    const FileSelection selection = select(dir.path(), row.include, row.exclude);
    EXPECT_EQ(selection.files, row.expected)
        << ::testing::PrintToString(row.include) << " / " << ::testing::PrintToString(row.exclude);
    // A file dropped by either list is skipped with the same reason, "excluded".
    for (const SkippedFile& skipped : selection.skipped) EXPECT_EQ(skipped.reason, "excluded");
  }
}

TEST(FileSelection, InAGitWorkTreeGitDecidesWhatIsListed) {
  const testing::TempDir dir;
  const fs::path repo = dir.path() / "repo";
  fs::create_directory(repo);
  git(repo, {"init", "-q"});
  dir.write("repo/.gitignore", "ignored.py\n*.log\nbuild-output/\n");
  dir.write("repo/tracked.py", "x");
  dir.write("repo/deleted.py", "x");
  dir.write("repo/untracked.py", "x");
  dir.write("repo/ignored.py", "x");
  dir.write("repo/run.log", "x");
  dir.write("repo/build-output/out.py", "x");
  dir.write("repo/sub/inner.py", "x");
  dir.write("repo/sub/dropped.py", "x");
  dir.write("repo/sub/space \xE2\x82\xAC.py", "x");
  dir.write("repo/sub/.orvaneignore", "*.py\n!inner.py\n");
  // deleted.py is staged and then removed from disk. ignored.py, run.log and build-output/ match
  // .gitignore, and untracked.py is never added.
  git(repo, {"add", "tracked.py", "deleted.py", "sub/inner.py"});
  fs::remove(repo / "deleted.py");

  const FileSelection whole = select(repo);
  EXPECT_TRUE(whole.listed_by_git);
  // The sub-folder's .orvaneignore only counts when the sub-folder is the root.
  EXPECT_EQ(whole.files, (Files{"sub/dropped.py", "sub/inner.py", "sub/space \xE2\x82\xAC.py",
                                "tracked.py", "untracked.py"}));
  // The deleted file and every gitignored path are absent from both lists, while untracked files
  // are listed. Non-code files git lists still appear as "no-language".
  EXPECT_EQ(whole.skipped,
            (Skipped{{".gitignore", "no-language"}, {"sub/.orvaneignore", "no-language"}}));

  // With sub as root, paths become relative to it and its own .orvaneignore applies: "*.py" drops
  // everything and "!inner.py" brings one file back.
  const FileSelection sub = select(repo / "sub");
  EXPECT_TRUE(sub.listed_by_git);
  EXPECT_EQ(sub.files, (Files{"inner.py"}));
  EXPECT_EQ(sub.skipped, (Skipped{{".orvaneignore", "no-language"},
                                  {"dropped.py", "orvaneignore"},
                                  {"space \xE2\x82\xAC.py", "orvaneignore"}}));

  // Without git on PATH the same tree is listed from the file system, .gitignore unread.
  const testing::TempDir empty_bin;
  // PATH now points only at an empty folder, so git cannot be found. The walk gives the same
  // result because nothing under sub is gitignored.
  const ScopedPath no_git(empty_bin.path().string());
  const FileSelection walked = select(repo / "sub");
  EXPECT_FALSE(walked.listed_by_git);
  EXPECT_EQ(walked.files, sub.files);
  EXPECT_EQ(walked.skipped, sub.skipped);
}

TEST(FileSelection, AFailingGitIsAnError) {
  const testing::TempDir dir;
  dir.write("a.py", "x");
  // The script takes its third argument as the subcommand, after "-C" and the folder. rev-parse
  // succeeds, so selection proceeds as in a work tree, and every other call fails with status 128
  // and a message on stderr.
  const fs::path fake = dir.write("bin/git",
                                  "#!/bin/sh\n"
                                  "case \"$3\" in\n"
                                  "  rev-parse) echo /somewhere; exit 0 ;;\n"
                                  "  *) echo 'fatal: index file corrupt' >&2; exit 128 ;;\n"
                                  "esac\n");
  // owner_all makes the script executable so it can run as git.
  fs::permissions(fake, fs::perms::owner_all);
  const ScopedPath fake_git((dir.path() / "bin").string());
  try {
    select(dir.path());
    FAIL() << "no exception";
  } catch (const FileSelectionError& error) {
    // The error names the root, git's exit status and its stderr text.
    EXPECT_EQ(std::string(error.what()), "git ls-files failed in " + dir.path().string() +
                                             " (exit status 128): fatal: index file corrupt");
  }
}

// Each bad input gives a FileSelectionError: a missing root, a root that is a file, an absolute
// include pattern and a malformed "**" in an exclude pattern. The pattern errors quote the pattern
// and the parser's own reason.
TEST(FileSelection, BadInputIsAnError) {
  const testing::TempDir dir;
  dir.write("file.py", "x");
  const struct {
    std::string root;
    Files include;
    Files exclude;
    std::string message;
  } cases[] = {
      {(dir.path() / "missing").string(),
       {},
       {},
       (dir.path() / "missing").string() + ": no such directory"},
      {(dir.path() / "file.py").string(),
       {},
       {},
       (dir.path() / "file.py").string() + ": not a directory"},
      {dir.path().string(),
       {"/abs"},
       {},
       "invalid include pattern '/abs': Non-relative patterns are unsupported"},
      {dir.path().string(),
       {},
       {"a**"},
       "invalid exclude pattern 'a**': Invalid pattern: '**' can only be an entire path component"},
  };
  for (const auto& row : cases) {
    SelectionOptions options;
    options.root = row.root;
    options.include = row.include;
    options.exclude = row.exclude;
    try {
      select_review_files(options);
      ADD_FAILURE() << "no exception for " << row.message;
    } catch (const FileSelectionError& error) {
      EXPECT_EQ(std::string(error.what()), row.message);
    }
  }
  // An .orvaneignore that is a folder rather than a file is also an error.
  fs::create_directory(dir.path() / ".orvaneignore");
  EXPECT_THROW(select(dir.path()), FileSelectionError);
}

TEST(FileSelection, UnreadableFilesAreListedAsSuch) {
  const testing::TempDir dir;
  dir.write("open.py", "x");
  const fs::path locked = dir.write("locked.py", "x");
  // Adding read and search rights for others lets the unprivileged user list the folder, while
  // locked.py has no rights at all.
  fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  fs::permissions(locked, fs::perms::none);
  // As root the permission bits would not apply: the check runs as an unprivileged user.
  const std::string outcome = testing::run_unprivileged([&dir] {
    const FileSelection selection = select(dir.path());
    std::string out;
    for (const std::string& file : selection.files) out += file + ";";
    for (const SkippedFile& skipped : selection.skipped) {
      out += skipped.path + ":" + skipped.reason + ";";
    }
    return out;
  });
  EXPECT_EQ(outcome, "open.py;locked.py:unreadable;");
}

TEST(DefaultExclusions, NamesAndDirectoriesAtAnyDepth) {
  struct Case {
    std::string path;
    bool excluded;
  };
  // Lock files match by name or by a ".lock" suffix after a stem, so "lock" and ".lock" alone do
  // not. build, node_modules and __pycache__ match only as whole folder names at any depth, so
  // builder/ and build.py are kept. "min.js" alone is not minified output, because the suffix
  // needs a stem.
  const std::vector<Case> cases = {
      {"yarn.lock", true},
      {"deep/Cargo.lock", true},
      {"x.lock", true},
      {"go.sum", true},
      {"lock", false},
      {".lock", false},
      {"a/node_modules/b.js", true},
      {"build/x.c", true},
      {"src/build/x.c", true},
      {"builder/x.c", false},
      {"build.py", false},
      {"app.min.js", true},
      {"app.js.map", true},
      {"min.js", false},
      {"model.g.dart", true},
      {"api_pb2.py", true},
      {"src/main.py", false},
      {"__pycache__/m.py", true},
  };
  for (const Case& row : cases) EXPECT_EQ(is_default_exclusion(row.path), row.excluded) << row.path;
}

}  // namespace
}  // namespace orvane::review
