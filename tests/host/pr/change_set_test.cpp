// The change read from a fixture repository made here: two commits on a branch with a rename, a
// deletion, a binary file, a file without a language, a staged and an unstaged edit; the three
// scopes, the base's resolution, and how far the change reaches through the imports.

#include "host/pr/change_set.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "host/pr/blast_radius.hpp"
#include "host/project_dependency_analyzer.hpp"
#include "host/review/run_program.hpp"
#include "support/temp_dir.hpp"

namespace orvane::pr {
namespace {

namespace fs = std::filesystem;

// Each command gets a fixed identity and disables commit signing, so commits succeed whatever the
// machine's git configuration is. A non-zero exit fails the test and shows git's standard error.
void git(const fs::path& repo, std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"git",
                                   "-C",
                                   repo.string(),
                                   "-c",
                                   "user.name=t",
                                   "-c",
                                   "user.email=t@example.com",
                                   "-c",
                                   "commit.gpgsign=false"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto result = review::run_program(argv);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
}

class ChangeFixture : public ::testing::Test {
 protected:
  // Base commit on `main`, then branch `feature` with two commits. A third edit to `b.py` is
  // staged, and a fourth edit to `main.c` is left unstaged. The committed, staged and whole scopes
  // each see a different subset of files.
  void SetUp() override {
    fs::create_directories(repo());
    // The branch is named `main` because, with no upstream or origin, the base is expected to
    // resolve to `main`.
    git(repo(), {"init", "-q", "-b", "main"});
    dir_.write("repo/src/util.h", "int util(void);\n");
    dir_.write("repo/src/api.h", "#include \"util.h\"\nint api(void);\n");
    dir_.write("repo/src/other.c", "#include \"api.h\"\nint other(void) { return api(); }\n");
    dir_.write("repo/src/main.c", "#include \"util.h\"\nint main(void) { return util(); }\n");
    dir_.write("repo/src/old_name.c",
               "#include \"util.h\"\n/* a long enough body for git to see a rename */\n"
               "int renamed(void) {\n  return util() + 1;\n}\n");
    dir_.write("repo/src/gone.c", "int gone(void) { return 0; }\n");
    dir_.write("repo/py/a.py", "def a():\n    return 1\n");
    // `b.py` imports `a`, which makes `b.py` a dependent of `a.py` in the blast-radius test.
    dir_.write("repo/py/b.py", "from . import a\n\ndef b():\n    return a.a()\n");
    dir_.write("repo/py/__init__.py", "");
    git(repo(), {"add", "-A"});
    git(repo(), {"commit", "-q", "-m", "base"});
    git(repo(), {"checkout", "-q", "-b", "feature"});

    // Adding a second line to `util.h` is what makes its changed lines {2}.
    dir_.write("repo/src/util.h", "int util(void);\nint util2(void);\n");
    git(repo(), {"mv", "src/old_name.c", "src/new_name.c"});
    git(repo(), {"rm", "-q", "src/gone.c"});
    // A PNG signature with NUL bytes makes git treat `logo.bin` as binary.
    dir_.write("repo/logo.bin", std::string("\x89PNG\0\0\x01\x02", 8));
    dir_.write("repo/notes.txt", "Notes, not code.\n");
    git(repo(), {"add", "-A"});
    git(repo(), {"commit", "-q", "-m", "first change"});
    dir_.write("repo/py/a.py", "def a():\n    x = 2\n    return x\n");
    git(repo(), {"commit", "-q", "-am", "second change"});

    dir_.write("repo/py/b.py", "from . import a\n\ndef b():\n    return a.a() + 1\n");
    // Only `b.py` is staged; the `main.c` edit below stays in the work tree alone.
    git(repo(), {"add", "py/b.py"});
    dir_.write("repo/src/main.c", "#include \"util.h\"\nint main(void) { return util2(); }\n");
  }

  fs::path repo() const { return dir_.path() / "repo"; }

  // An empty base leaves `collect_change` to choose one.
  ChangeSet collect(ChangeScope scope, std::string base = "") const {
    return collect_change({.root = repo().string(), .base = base, .scope = scope, .selection = {}});
  }

  testing::TempDir dir_;
};

// The map holds pointers into `change.files`, so the `ChangeSet` must outlive it. That is why the
// tests keep each change in a named variable.
std::map<std::string, const ChangedFile*> by_path(const ChangeSet& change) {
  std::map<std::string, const ChangedFile*> files;
  for (const ChangedFile& file : change.files) files.emplace(file.path, &file);
  return files;
}

TEST_F(ChangeFixture, TheWholeChangeListsEveryFileWithItsKindAndReason) {
  const ChangeSet change = collect(ChangeScope::all);
  EXPECT_EQ(change.base, "main");  // no upstream, no origin: main
  // Forty characters is a full hexadecimal SHA-1 commit id.
  EXPECT_EQ(change.merge_base.size(), 40u);

  struct Expected {
    std::string path;
    ChangeKind kind;
    std::string skip_reason;
  };
  // Skipped files carry their reason: binary, no recognised language, or deleted. Reviewed files
  // have an empty reason.
  const std::vector<Expected> expected = {
      {"logo.bin", ChangeKind::added, "binary"},
      {"notes.txt", ChangeKind::added, "no-language"},
      {"py/a.py", ChangeKind::modified, ""},
      {"py/b.py", ChangeKind::modified, ""},
      {"src/gone.c", ChangeKind::deleted, "deleted"},
      {"src/main.c", ChangeKind::modified, ""},
      {"src/new_name.c", ChangeKind::renamed, ""},
      {"src/util.h", ChangeKind::modified, ""},
  };
  const auto files = by_path(change);
  ASSERT_EQ(files.size(), expected.size());
  for (const Expected& entry : expected) {
    SCOPED_TRACE(entry.path);
    ASSERT_TRUE(files.contains(entry.path));
    const ChangedFile& file = *files.at(entry.path);
    EXPECT_EQ(file.kind, entry.kind);
    EXPECT_EQ(file.skip_reason, entry.skip_reason);
    EXPECT_TRUE(file.diff.starts_with("diff --git ")) << file.diff;
    // Files not reviewed carry no new content, though they still have a diff.
    if (!file.reviewed()) {
      EXPECT_TRUE(file.new_content.empty());
    }
  }
  EXPECT_TRUE(files.at("logo.bin")->binary);
  EXPECT_EQ(files.at("src/new_name.c")->old_path, "src/old_name.c");
  EXPECT_EQ(files.at("src/util.h")->changed_lines, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(files.at("py/a.py")->changed_lines, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(files.at("py/a.py")->new_line_count, 3);
  EXPECT_EQ(files.at("py/a.py")->language, "Python");
  // The unstaged edit is part of the whole change, read from the work tree.
  EXPECT_NE(files.at("src/main.c")->new_content.find("util2()"), std::string::npos);
  EXPECT_NE(files.at("src/main.c")->diff.find("+int main(void) { return util2(); }"),
            std::string::npos);
}

TEST_F(ChangeFixture, ScopesNarrowTheChange) {
  const ChangeSet staged_change = collect(ChangeScope::staged);
  const auto staged = by_path(staged_change);
  EXPECT_FALSE(staged.contains("src/main.c"));  // unstaged only
  ASSERT_TRUE(staged.contains("py/b.py"));
  EXPECT_NE(staged.at("py/b.py")->new_content.find("a.a() + 1"), std::string::npos);

  const ChangeSet committed_change = collect(ChangeScope::committed);
  const auto committed = by_path(committed_change);
  EXPECT_FALSE(committed.contains("src/main.c"));
  EXPECT_FALSE(committed.contains("py/b.py"));
  ASSERT_TRUE(committed.contains("py/a.py"));
  EXPECT_EQ(committed.at("py/a.py")->new_line_count, 3);
}

TEST_F(ChangeFixture, BadInputIsAChangeError) {
  // A base that looks like a git option is rejected with `ChangeError`, the same as a missing
  // branch.
  EXPECT_THROW(collect(ChangeScope::all, "no-such-branch"), ChangeError);
  EXPECT_THROW(collect(ChangeScope::all, "--output=x"), ChangeError);
  // Once `main` is renamed to `trunk` there is no base left to guess, but naming `trunk`
  // explicitly works.
  git(repo(), {"branch", "-q", "-m", "main", "trunk"});
  EXPECT_THROW(collect(ChangeScope::all), ChangeError);  // no base left to guess
  EXPECT_EQ(collect(ChangeScope::all, "trunk").base, "trunk");
  // A fresh temporary directory is not a git repository.
  const testing::TempDir plain;
  EXPECT_THROW(
      collect_change(
          {.root = plain.path().string(), .base = "", .scope = ChangeScope::all, .selection = {}}),
      ChangeError);
}

TEST_F(ChangeFixture, BlastRadiusFollowsTheReverseGraph) {
  const ChangeSet change = collect(ChangeScope::all);
  const fs::path before = fs::current_path();
  // The analyzer scans the current directory, so the working directory is moved into the
  // repository and restored after the blast radius is taken.
  fs::current_path(repo());
  ProjectDependencyAnalyzer analyzer(ProjectDependencyOptions{});
  analyzer.scan_project();
  // Dependents are followed at most three import levels out.
  const auto entries = blast_radius(analyzer, change.files, 3);
  fs::current_path(before);

  std::map<std::string, DependentsByDepth> found;
  for (const BlastEntry& entry : entries) found.emplace(entry.file, entry.dependents);
  ASSERT_TRUE(found.contains("src/util.h"));
  // `api.h`, `main.c` and `new_name.c` include `util.h` directly, so they sit at depth 1.
  // `other.c` reaches it only through `api.h`, at depth 2.
  EXPECT_EQ(found.at("src/util.h"),
            (DependentsByDepth{{1, {"src/api.h", "src/main.c", "src/new_name.c"}},
                               {2, {"src/other.c"}}}));
  EXPECT_EQ(found.at("py/a.py"), (DependentsByDepth{{1, {"py/b.py"}}}));
  EXPECT_FALSE(found.contains("src/gone.c"));
  EXPECT_FALSE(found.contains("src/main.c"));  // nothing imports it
  // Only dependents that are not themselves part of the change are listed: `main.c`, `new_name.c`
  // and `b.py` changed, so `api.h` and `other.c` remain.
  EXPECT_EQ(reached_files(entries, change.files),
            (std::vector<std::string>{"src/api.h", "src/other.c"}));
}

TEST(AddedLines, CountsTheNewSideOfEveryHunk) {
  struct Case {
    const char* name;
    const char* diff;
    std::vector<std::int64_t> lines;
  };
  const std::vector<Case> cases = {
      {"no hunk", "diff --git a/x b/x\nBinary files a/x and b/x differ\n", {}},
      {"one-line hunk header", "@@ -1 +1 @@\n-a\n+b\n", {1}},
      {"context and removals", "@@ -3,4 +3,4 @@\n c\n-d\n+D\n e\n+f\n-g\n", {4, 6}},
      {"two hunks", "@@ -1,1 +1,2 @@\n a\n+b\n@@ -10,1 +11,2 @@\n x\n+y\n", {2, 12}},
      {"no newline marker", "@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n", {1}},
      {"a file header line is not added", "--- a/x\n+++ b/x\n@@ -0,0 +1 @@\n+new\n", {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(added_lines(c.diff), c.lines) << c.name;
}

}  // namespace
}  // namespace orvane::pr
