#pragma once
// The change a pull request makes: which files it touches, how, and its unified diff, read
// from git.
//
// The change runs from the merge base of the base ref and HEAD to, by scope: the work tree
// (committed, staged and unstaged edits), the index (committed and staged), or HEAD (committed
// only). Untracked files are not part of it. Renames are detected; deleted, binary and
// non-reviewable files (the review command's selection rules) are listed with the reason they
// are not reviewed. Git runs through review::run_program (never a shell), from `root`.
//
// Blocks on git and the file system. Throws ChangeError for bad input (not a git work tree, an
// unknown or missing base, no merge base) and std::runtime_error when git fails otherwise.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/review/file_selection.hpp"

namespace orvane::pr {

enum class ChangeKind { added, modified, deleted, renamed, copied, type_changed };
std::string_view kind_text(ChangeKind kind);

enum class ChangeScope { all, staged, committed };
std::string_view scope_text(ChangeScope scope);

struct ChangedFile {
  std::string path;      // relative to the root, "/"; for a deleted file, its old path
  std::string old_path;  // renamed or copied: the path it came from; otherwise empty
  ChangeKind kind = ChangeKind::modified;
  bool binary = false;
  // Why the file is left out of the model's review ("deleted", "binary", or a selection
  // reason such as "no-language"); empty for a reviewed file.
  std::string skip_reason;
  std::string language;     // the review's language name; empty when it has none
  std::string diff;         // this file's part of the unified diff, from its "diff --git" line
  std::string new_content;  // reviewed files only: the text after the change
  std::int64_t new_line_count = 0;          // reviewed files only
  std::vector<std::int64_t> changed_lines;  // lines of the new file the diff adds, ascending

  bool reviewed() const { return skip_reason.empty(); }
};

struct ChangeOptions {
  std::string root = ".";  // a directory inside a git work tree; paths are relative to it
  std::string base;        // empty: the upstream of the branch, else origin/HEAD, else main
  ChangeScope scope = ChangeScope::all;
  review::SelectionOptions selection;  // its root is replaced by `root`
};

struct ChangeSet {
  std::string base;        // the base ref as resolved
  std::string merge_base;  // a commit id
  ChangeScope scope = ChangeScope::all;
  std::vector<ChangedFile> files;  // in git's order (by path)
};

class ChangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

ChangeSet collect_change(const ChangeOptions& options);

// The lines of the new file added by `diff` (one file's unified diff), ascending.
std::vector<std::int64_t> added_lines(std::string_view diff);

}  // namespace orvane::pr
