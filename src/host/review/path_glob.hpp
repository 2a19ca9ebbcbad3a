#pragma once
// Matching relative paths ("a/b/c.py") against glob segments, and the --include/--exclude
// patterns built on it.
//
// A pattern is a list of segments (glob::GlobPattern's): a literal segment names one component,
// a wildcard one matches a component through glob::wildcard_matches, and "**" stands for any
// number of components, at least one when it is the pattern's last segment ("src/**" is what is
// inside src, not src itself). Pure and thread-safe.

#include <span>
#include <string_view>
#include <vector>

#include "skills/glob_walker.hpp"

namespace orvane::review {

// The components of `path` split at "/", empty ones dropped.
std::vector<std::string_view> path_components(std::string_view path);

// Whether `components` match `segments` (REQUIRES: no segment of kind `end`) one for one.
bool segments_match(std::span<const glob::GlobPattern::Segment> segments,
                    std::span<const std::string_view> components);

// One --include or --exclude pattern, relative to the reviewed root, in the syntax of
// glob::GlobPattern. It matches a file when it matches the file's path or the path of one of the
// directories holding it, so "vendor" or "src/gen" covers a whole folder; with a trailing "/"
// it matches directories only. Examples: "src/**/*.py", "*.md" (top level only), "**/*.md",
// "tests/".
class PathGlob {
 public:
  // Throws std::invalid_argument for a pattern glob::GlobPattern refuses (empty, absolute, "**"
  // mixed with other characters in one segment).
  explicit PathGlob(std::string_view pattern);

  // `relative_file_path` uses "/" separators.
  bool matches(std::string_view relative_file_path) const;

 private:
  std::vector<glob::GlobPattern::Segment> segments_;
  bool directories_only_ = false;
};

}  // namespace orvane::review
