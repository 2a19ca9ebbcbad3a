/*
 * Builds the fuzz tree in a fresh mkdtemp directory once per process, through the function-local
 * static in instance(), and removes it when that static is destroyed at exit. The constructor
 * stamps `outside` only after every file and link exists, and outside_changed compares a fresh
 * stamp against that record.
 */
#include "fixed_tree.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace orvane::fuzz {

namespace fs = std::filesystem;

namespace {

// Directories alternate between "a" and "b" down the chain, giving root/a/b/a/... twelve levels
// deep.
constexpr int kDepth = 12;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // The stream is checked after the write, so a failed open or write throws with the path in its
  // message.
  if (!out) throw std::system_error(errno, std::generic_category(), path.string());
}

// Size, modification time and inode of `outside` and every entry in it: any change shows.
std::string stamp_of(const std::string& directory) {
  std::string stamp;
  std::vector<fs::path> paths{directory};
  for (const auto& entry : fs::directory_iterator(directory)) paths.push_back(entry.path());
  for (const auto& path : paths) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return "missing " + path.string();
    stamp += path.string() + ' ' + std::to_string(status.st_ino) + ' ' +
             std::to_string(status.st_size) + ' ' + std::to_string(status.st_mtim.tv_sec) + '.' +
             std::to_string(status.st_mtim.tv_nsec) + ' ' + std::to_string(status.st_mode) + '\n';
  }
  return stamp;
}

}  // namespace

const FixedTree& FixedTree::instance() {
  static const FixedTree tree;
  return tree;
}

FixedTree::FixedTree() {
  // The trailing XXXXXX is replaced in place by mkdtemp, which creates the directory with a name
  // no other process holds.
  std::string name = (fs::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  // Resolved to a canonical path, so the base, and every path built from it, contains no symbolic
  // links.
  base_ = fs::canonical(name).string();
  root_ = base_ + "/root";
  outside_ = base_ + "/outside";
  fs::create_directories(outside_);
  write_file(fs::path(outside_) / kOutsideFileName, "nothing confined reads this\n");

  fs::path level = root_;
  for (int depth = 0; depth < kDepth; ++depth) {
    level /= depth % 2 == 0 ? "a" : "b";
    fs::create_directories(level);
    write_file(level / "notes.txt", "level " + std::to_string(depth) + "\nTODO: aaaa\n");
    write_file(level / "code.py", "import os\nfrom . import sibling\n");
  }
  write_file(fs::path(root_) / "top.txt", "top\n");
  // All three links are relative: a/loop leads back to root, while escape and escape_file lead out
  // of it into `outside`.
  fs::create_directory_symlink("..", fs::path(root_) / "a" / "loop");
  fs::create_directory_symlink("../outside", fs::path(root_) / "escape");
  fs::create_symlink(std::string("../outside/") + kOutsideFileName,
                     fs::path(root_) / "escape_file");
  outside_stamp_ = stamp_of(outside_);
}

FixedTree::~FixedTree() {
  // Removal errors go into an error_code, so the destructor never throws during exit.
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

bool FixedTree::outside_changed() const {
  return stamp_of(outside_) != outside_stamp_;
}

}  // namespace orvane::fuzz
