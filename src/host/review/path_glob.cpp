/*
 * Splits relative paths into components and matches them against glob segments with a table filled
 * from the end; PathGlob builds segments with glob::GlobPattern, turns a trailing end segment into
 * a directories-only flag, and tries the pattern on each leading run of a file's path.
 */
#include "host/review/path_glob.hpp"

#include <vector>

namespace orvane::review {

using Segment = glob::GlobPattern::Segment;

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // start <= size keeps the last part; "a//b/" gives "a" and "b", an empty path none.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

bool segments_match(std::span<const Segment> segments,
                    std::span<const std::string_view> components) {
  // matched[i][j]: segments from i on match components from j on. Filled from the end, so the
  // cost stays segments x components whatever the number of "**".
  const std::size_t rows = segments.size() + 1;
  const std::size_t columns = components.size() + 1;
  std::vector<char> matched(rows * columns, 0);
  const auto at = [&](std::size_t i, std::size_t j) -> char& { return matched[i * columns + j]; };
  // Both lists used up is the one match that needs no segment.
  at(segments.size(), components.size()) = 1;
  for (std::size_t i = segments.size(); i-- > 0;) {
    const Segment& segment = segments[i];
    for (std::size_t j = components.size() + 1; j-- > 0;) {
      const bool has_component = j < components.size();
      bool result = false;
      switch (segment.kind) {
        case Segment::Kind::recursive:
          if (i + 1 == segments.size()) {
            result = has_component;
          } else {
            // Elsewhere "**" either matches nothing and hands over to the next segment, or eats
            // this component and stays.
            result = at(i + 1, j) != 0 || (has_component && at(i, j + 1) != 0);
          }
          break;
        case Segment::Kind::literal:
          result = has_component && components[j] == segment.text && at(i + 1, j + 1) != 0;
          break;
        case Segment::Kind::wildcard:
          result = has_component && at(i + 1, j + 1) != 0 &&
                   glob::wildcard_matches(segment.tokens, components[j]);
          break;
        case Segment::Kind::end:
          result = false;
          break;
      }
      at(i, j) = result ? 1 : 0;
    }
  }
  return at(0, 0) != 0;
}

PathGlob::PathGlob(std::string_view pattern) {
  const glob::GlobPattern parsed(pattern);
  segments_ = parsed.segments();
  if (!segments_.empty() && segments_.back().kind == Segment::Kind::end) {
    segments_.pop_back();
    directories_only_ = true;
  }
}

bool PathGlob::matches(std::string_view relative_file_path) const {
  const std::vector<std::string_view> components = path_components(relative_file_path);
  const std::span<const std::string_view> all(components);
  // Every directory holding the file, then the file itself unless only directories count.
  const std::size_t longest = directories_only_ ? components.size() - 1 : components.size();
  for (std::size_t length = 1; length <= longest && length <= components.size(); ++length) {
    if (segments_match(segments_, all.first(length))) return true;
  }
  return false;
}

}  // namespace orvane::review
