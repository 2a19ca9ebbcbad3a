#pragma once
// A small directory tree made once per fuzz process, for the targets that walk or serve files.
//
// Under a fresh temporary directory: `root` holds a chain of directories 12 deep with a text file
// and a source file at each level, a symbolic link loop (a/loop -> ..), a link to a directory
// outside the root (escape -> ../outside) and one to a file outside it (escape_file); `outside`
// holds the file that nothing confined may reach. The whole directory is removed at exit.
// Throws std::system_error when the tree cannot be made.

#include <string>

namespace orvane::fuzz {

class FixedTree {
 public:
  // The process's tree, made on first use.
  static const FixedTree& instance();

  const std::string& root() const { return root_; }
  const std::string& outside() const { return outside_; }
  // The name of the file under `outside`, which no walk confined to `root` may yield.
  static constexpr const char* kOutsideFileName = "outside_only.txt";
  // Whether anything under `outside` was created, removed or changed since the tree was made.
  bool outside_changed() const;

  FixedTree(const FixedTree&) = delete;
  FixedTree& operator=(const FixedTree&) = delete;
  ~FixedTree();

 private:
  FixedTree();
  std::string base_;
  std::string root_;
  std::string outside_;
  std::string outside_stamp_;
};

}  // namespace orvane::fuzz
