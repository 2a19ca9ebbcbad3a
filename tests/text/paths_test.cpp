/*
 * Table tests for normalize_path_text, relative_path_text and absolute_path_text. They pin how "."
 * and repeated slashes collapse, when ".." is kept, and where the working directory enters
 * relative results.
 */
#include "text/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane::text {
namespace {

TEST(NormalizePathTextTest, Table) {
  // Normalizing is purely textual: ".." is kept ("a/../b" stays), empty text becomes ".", a
  // trailing slash is dropped, and exactly two leading slashes are kept while three collapse to
  // one.
  const std::pair<std::string, std::string> cases[] = {
      {"docs//a/./b.txt", "docs/a/b.txt"},
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a/", "a"},
      {"a/../b", "a/../b"},
      {"../x", "../x"},
      {"/", "/"},
      {"///a//b/", "/a/b"},
      {"//a", "//a"},
      {"./a/./", "a"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(normalize_path_text(input), expected) << input;
  }
}

class RelativePathTest : public ::testing::Test {
 protected:
  // Pinning the working directory to /tmp makes the relative cases deterministic; TearDown
  // restores it for the tests that follow.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path("/tmp");
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST_F(RelativePathTest, Table) {
  struct Case {
    const char* path;
    const char* root;
    const char* expected;
  };
  // For example, "a" from ".." resolves to /tmp/a from /, giving "tmp/a". The "/projx/a" case
  // shows that paths are compared by component, not by string prefix.
  const Case cases[] = {
      {"/proj/src/a.py", "/proj", "src/a.py"},
      {"/proj", "/proj", "."},
      {"/proj/", "/proj", "."},
      {"/other/x.py", "/proj/sub", "../../other/x.py"},
      {"/proj/x.py", "/proj/sub/deep", "../../x.py"},
      {"src/a.py", ".", "src/a.py"},  // against the working directory /tmp
      {"/tmp/p/a.py", "p", "a.py"},
      {"../etc/x", "/tmp", "../etc/x"},
      {"/proj/./a/../b.py", "/proj//", "b.py"},
      {"/proj/dir\\file.py", "/proj", "dir/file.py"},  // backslashes written as "/"
      {"/projx/a", "/proj", "../projx/a"},
      // Two relative paths: the working directory matters only when a ".." climbs above it.
      {"a/../b/./c.py", "b", "c.py"},
      {"x", "a/b", "../../x"},
      {"a/b", "a/b/../c", "../b"},
      {"../tmp/a.py", ".", "a.py"},
      {"a", "..", "tmp/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_path_text(c.path, c.root), c.expected) << c.path << " from " << c.root;
  }
}

TEST_F(RelativePathTest, EmptyArgumentsAreRefused) {
  EXPECT_THROW(relative_path_text("", "/"), std::invalid_argument);
  EXPECT_THROW(relative_path_text("/a", ""), std::invalid_argument);
}

TEST_F(RelativePathTest, AbsolutePathTextFoldsParentSteps) {
  EXPECT_EQ(absolute_path_text("a/../b"), "/tmp/b");
  // Steps of ".." above the root fold away, leaving "/".
  EXPECT_EQ(absolute_path_text("/../.."), "/");
  EXPECT_EQ(absolute_path_text("."), "/tmp");
}

}  // namespace
}  // namespace orvane::text
