/*
 * Tests SandboxValidator over a small tree with links that point inside, outside and nowhere.
 * validate_path and is_path_allowed must agree after resolving links, "..", and missing trailing
 * components against one or more roots. Relative paths are resolved from the working directory,
 * and a NUL is refused. open and open_parent must stay beneath the root under both BeneathOpen
 * modes. Neither may enter a file system mounted inside the root after the validator was made,
 * unless MountCrossing::allow is given.
 */
#include "skills/sandbox_validator.hpp"

#include <fcntl.h>
#include <sys/mount.h>

#include <gtest/gtest.h>
#include <cstring>

#include "skill_test_support.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// base/root is the sandbox; base/outside and base/rootbad lie beside it.
class SandboxTree : public ::testing::Test {
 protected:
  // Links under root: to_outside and to_secret lead out directly, dangling_out leads to a missing
  // file outside, to_sub stays inside, and chain reaches outside through to_secret.
  SandboxTree() : root(base.path() / "root"), outside(base.path() / "outside") {
    base.write("root/inside.txt", "inside\n");
    base.write("root/sub/deep.txt", "deep\n");
    base.write("outside/secret.txt", "SECRET\n");
    base.write("rootbad/secret.txt", "SECRET\n");
    fs::create_directory_symlink(outside, root / "to_outside");
    fs::create_symlink(outside / "secret.txt", root / "to_secret");
    fs::create_symlink("../outside/ghost.txt", root / "dangling_out");
    fs::create_symlink("sub", root / "to_sub");
    fs::create_symlink("to_secret", root / "chain");
  }
  TempDir base;
  fs::path root;
  fs::path outside;
};

TEST_F(SandboxTree, ValidatePathResolvesLinksDotDotAndMissingTails) {
  const SandboxValidator sandbox({root});
  const std::string r = root.string();
  struct Row {
    std::string path;
    bool allowed;
  };
  // to_sub/../inside.txt stays inside because the link is resolved to sub first, so ".." lands
  // back in root. A path whose tail does not exist is allowed when its existing part lies inside.
  const std::vector<Row> rows = {
      {r, true},
      {r + "/inside.txt", true},
      {r + "/sub/../inside.txt", true},
      {r + "/to_sub/deep.txt", true},
      {r + "/to_sub/../inside.txt", true},  // ".." applies to the link's target
      {r + "/new/dirs/file.txt", true},
      {r + "/..", false},
      {r + "/../outside/secret.txt", false},
      {r + "/to_secret", false},
      {r + "/chain", false},
      {r + "/to_outside/secret.txt", false},
      {r + "/to_outside/new/file.txt", false},
      {r + "/dangling_out", false},   // followed into its missing target
      {r + "bad/secret.txt", false},  // a prefix of the text, not a parent
      {"/etc/passwd", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sandbox.validate_path(row.path).empty(), row.allowed) << row.path;
    EXPECT_EQ(sandbox.is_path_allowed(row.path), row.allowed) << row.path;
  }
}

TEST_F(SandboxTree, RelativePathsAreTakenFromTheWorkingDirectory) {
  const testing::ScopedWorkingDirectory cwd(root);
  // Built with no roots, the validator takes the working directory as its only root.
  const SandboxValidator sandbox;
  EXPECT_EQ(sandbox.roots(), std::vector<fs::path>{root});
  EXPECT_EQ(sandbox.validate_path("inside.txt"), "");
  // The empty path is accepted, while a relative path climbing to the sibling rootbad is refused.
  EXPECT_EQ(sandbox.validate_path(""), "");
  EXPECT_EQ(sandbox.validate_path("../rootbad/secret.txt"),
            "Access denied: path '../rootbad/secret.txt' is outside the allowed directories");
}

TEST_F(SandboxTree, EmbeddedNulIsRefused) {
  const SandboxValidator sandbox({root});
  // The explicit length of 14 keeps the embedded NUL, which a plain C string would cut off.
  const std::string path = root.string() + std::string("/inside.txt\0/x", 14);
  // The refusal message shows the NUL escaped as \0.
  EXPECT_EQ(sandbox.validate_path(path),
            "Access denied: path '" + root.string() + "/inside.txt\\0/x' contains a NUL character");
  EXPECT_FALSE(sandbox.is_path_allowed(fs::path(path)));
}

TEST_F(SandboxTree, SeveralRootsAndTheFileSystemRoot) {
  // Either root is enough for a path to be allowed, but root itself is not a root here, so
  // inside.txt is refused.
  const SandboxValidator two({root / "sub", outside});
  EXPECT_EQ(two.validate_path((outside / "secret.txt").string()), "");
  EXPECT_EQ(two.validate_path((root / "sub/deep.txt").string()), "");
  EXPECT_NE(two.validate_path((root / "inside.txt").string()), "");
  const SandboxValidator everything = SandboxValidator::unrestricted();
  EXPECT_EQ(everything.validate_path("/etc/passwd"), "");
}

TEST_F(SandboxTree, OpensBeneathTheRootWithEitherResolution) {
  // Each mode must give the same outcomes: inner links are followed, links leading out throw
  // PathDenied, and a missing file throws system_error.
  for (const BeneathOpen how : {BeneathOpen::kernel_first, BeneathOpen::walk_only}) {
    const SandboxValidator sandbox({root}, how);
    const posix::UniqueFd file = sandbox.open((root / "to_sub/deep.txt").string(), O_RDONLY);
    ASSERT_TRUE(file.valid());
    // Zero-filled and larger than the 5 bytes read, so STREQ sees a terminated string.
    char buffer[8] = {};
    EXPECT_EQ(::read(file.get(), buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "deep\n");
    EXPECT_THROW(sandbox.open((root / "to_secret").string(), O_RDONLY), PathDenied);
    EXPECT_THROW(sandbox.open((root / "missing.txt").string(), O_RDONLY), std::system_error);

    // With true, the missing directories "made/here" are created, and the final component is
    // returned as the name to open inside them.
    const auto parent = sandbox.open_parent((root / "made/here/file.txt").string(), true);
    EXPECT_EQ(parent.name, "file.txt");
    EXPECT_TRUE(fs::is_directory(root / "made/here"));
    EXPECT_THROW(sandbox.open_parent((root / "to_outside/x/y.txt").string(), true), PathDenied);
    // The refused open_parent must not have created anything in the outside tree.
    EXPECT_FALSE(fs::exists(outside / "x"));
    // Removed each round so the second mode has to create the directories again.
    fs::remove_all(root / "made");
  }
}

// A file system mounted inside the root after the validator was made (a bind mount, say) is
// not entered unless crossing is allowed; a root that already spans mounts, as "/" does, is
// followed into them.
TEST_F(SandboxTree, OpensDoNotCrossIntoAMountPlacedInsideTheRoot) {
  // All three validators exist before the mount, so for them the tmpfs is a file system added
  // later.
  const SandboxValidator kernel({root}, BeneathOpen::kernel_first);
  const SandboxValidator walk({root}, BeneathOpen::walk_only);
  const SandboxValidator crossing({root}, BeneathOpen::kernel_first, MountCrossing::allow);
  fs::create_directory(root / "mounted");
  // Mounting needs privileges; without them the test is skipped rather than failed.
  if (::mount("none", (root / "mounted").c_str(), "tmpfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Detaches the mount when the test ends, even after failed expectations; it is declared only
  // once the mount has succeeded.
  struct Unmount {
    fs::path point;
    ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
  } unmount{root / "mounted"};
  base.write("root/mounted/on_tmpfs.txt", "x");
  const std::string path = (root / "mounted/on_tmpfs.txt").string();
  for (const SandboxValidator* sandbox : {&kernel, &walk}) {
    EXPECT_THROW(sandbox->open(path, O_RDONLY), PathDenied);
    EXPECT_THROW(sandbox->open_parent((root / "mounted/new.txt").string(), true), PathDenied);
  }
  EXPECT_TRUE(crossing.open(path, O_RDONLY).valid());
  // A validator made after the mount accepts it, and one rooted at "/" follows into other file
  // systems such as /proc.
  EXPECT_TRUE(SandboxValidator({root}).open(path, O_RDONLY).valid());  // made after the mount
  EXPECT_TRUE(SandboxValidator({"/"}).open("/proc/self/status", O_RDONLY).valid());
}

}  // namespace
}  // namespace orvane
