#pragma once
// IgnoreRules: the lines of an ignore file in gitignore syntax (.orvaneignore), matched against
// paths relative to the directory that holds the file.
//
// Syntax, as git reads .gitignore: blank lines and lines starting with "#" are skipped (a
// leading UTF-8 byte-order mark and the CR of a CR LF line end are dropped); trailing spaces are
// dropped unless escaped with "\"; "!" negates (re-includes); "\" escapes the next character
// ("\#", "\!", "\ ", "\*"); a trailing "/" matches directories only; a pattern with a "/" at its
// start or in its middle is anchored to the root, any other matches a name at any depth; "*"
// and "?" do not match "/"; "[...]" sets with ranges, "!" or "^" negation and POSIX classes
// ("[[:digit:]]"); "**/" at the start, "/**/" in the middle (zero or more directories) and
// "/**" at the end (everything inside); any other "**" is a "*". The last matching line wins,
// and nothing inside an ignored directory can be re-included. One difference: "?" and sets
// match one character of UTF-8 text, where git matches one byte. Lines that can never match
// (a trailing lone "\", an unclosed "[", an unknown class) are dropped, as git drops them.
//
// Immutable once built; thread-safe.

#include <string_view>
#include <vector>

#include "skills/glob_walker.hpp"

namespace orvane::review {

class IgnoreRules {
 public:
  enum class Verdict {
    none,      // no line decides
    ignored,   // the last deciding line ignores it
    included,  // the last deciding line is a negation ("!...")
  };

  IgnoreRules() = default;
  // Parses the text of an ignore file; never throws.
  explicit IgnoreRules(std::string_view text);

  bool empty() const { return rules_.empty(); }

  // The last line matching `path` alone (its parents are not looked at).
  Verdict match(std::string_view path, bool is_directory) const;

  // The verdict for the file at `relative_file_path`, its directories taken into account: an
  // ignored directory ignores everything in it; a directory re-included by a negation makes its
  // files `included` unless a later line decides for them.
  Verdict file_verdict(std::string_view relative_file_path) const;

 private:
  struct Rule {
    std::vector<glob::GlobPattern::Segment> segments;
    bool negated = false;
    bool directories_only = false;
    bool anchored = false;  // matched against the whole path; otherwise against the last name
  };
  std::vector<Rule> rules_;
};

}  // namespace orvane::review
