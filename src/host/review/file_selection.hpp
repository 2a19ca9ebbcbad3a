#pragma once
// Which files of a project a review reads, and why each of the others is left out.
//
// Listing: inside a git work tree, the files git knows of or would add (tracked, and untracked
// but not ignored: `git ls-files --cached --others --exclude-standard`, so .gitignore is
// honoured); tracked files no longer on disk are dropped. Elsewhere, or when git is not
// installed, every file under the root, never entering .git nor a symbolic link to a directory.
// Each listed file then goes through these steps; the first that leaves it out gives its reason:
//   "default-exclusion"  see default_exclusions.hpp (a negation in .orvaneignore that matches
//                        the file or a directory holding it overrides this step)
//   "orvaneignore"       ignored by the root's .orvaneignore (gitignore syntax, ignore_rules.hpp)
//   "excluded"           matches an exclude pattern, or include patterns are given and none
//                        matches (path_glob.hpp; exclude wins)
//   "symlink"            a symbolic link (its target, when inside the root, is listed itself)
//   "not-regular"        not a regular file (a socket, a device, a pipe)
//   "too-large"          larger than max_file_size bytes
//   "unreadable"         cannot be opened or read
//   "binary"             a NUL byte in its first 8 KiB
//   "no-language"        no language the review knows (has_review_language)
//
// Blocks on the file system and on git. Thread-safe (no shared state).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/reports/review_report.hpp"

namespace orvane::review {

namespace skip_reason {
inline constexpr std::string_view default_exclusion = "default-exclusion";
inline constexpr std::string_view orvaneignore = "orvaneignore";
inline constexpr std::string_view excluded = "excluded";
inline constexpr std::string_view symlink = "symlink";
inline constexpr std::string_view not_regular = "not-regular";
inline constexpr std::string_view too_large = "too-large";
inline constexpr std::string_view unreadable = "unreadable";
inline constexpr std::string_view binary = "binary";
inline constexpr std::string_view no_language = "no-language";
}  // namespace skip_reason

struct SelectionOptions {
  std::string root = ".";            // the reviewed directory
  std::vector<std::string> include;  // PathGlob patterns relative to root; none: everything
  std::vector<std::string> exclude;  // PathGlob patterns relative to root; win over include
  std::uint64_t max_file_size = 1024 * 1024;
};

using SkippedFile = reports::SkippedFile;

struct FileSelection {
  std::vector<std::string> files;    // relative to root, "/" separators, sorted bytewise
  std::vector<SkippedFile> skipped;  // sorted by path
  bool listed_by_git = false;        // the root is inside a git work tree
};

// Bad input or a failing tool; what() is one line meant for the user.
class FileSelectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws FileSelectionError when the root is not a directory, a pattern is invalid,
// .orvaneignore exists but cannot be read, or git fails inside a work tree.
FileSelection select_review_files(const SelectionOptions& options);

// Whether a review has a language for the file at `path`, from its name alone: the agent names
// its extension, or the dependency scan reads its imports (.hpp, .cc, .mjs...).
bool has_review_language(std::string_view path);

}  // namespace orvane::review
