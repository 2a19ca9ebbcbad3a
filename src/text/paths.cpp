/*
 * Rewrites path text by its characters alone: it splits on '/', drops empty and "." segments, and
 * consults the file system only to read the current directory for a path not starting with '/'.
 * normalize_path_text keeps the root prefix and any ".." as they stand. absolute_path_text
 * prepends the working directory and folds each ".." into its parent, stopping at the root.
 * relative_path_text compares two segment lists. Segment views borrow from the string they were
 * cut from, so that string must outlive them.
 */
#include "text/paths.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvane::text {
namespace {

std::string_view root_prefix(std::string_view path) {
  // Exactly two leading slashes stay a root of their own, since POSIX leaves their meaning to the
  // system; three or more reduce to one.
  if (path.starts_with("//") && !path.starts_with("///")) return "//";
  if (path.starts_with('/')) return "/";
  return "";
}

template <typename Visit>
void for_each_segment(std::string_view path, Visit visit) {
  std::size_t start = 0;
  // The `<=` also visits the piece after the last slash, and the loop ends once `start` passes the
  // end. For "a//b/." the pieces "a", "", "b" and "." leave only "a" and "b".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") visit(segment);
    start = end + 1;
  }
}

std::string join(std::string_view prefix, const std::vector<std::string_view>& segments) {
  // A path with nothing left, such as "" or "./.", is written as ".".
  if (prefix.empty() && segments.empty()) return std::string(1, '.');
  std::string out(prefix);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i != 0) out.push_back('/');
    out.append(segments[i]);
  }
  return out;
}

std::vector<std::string_view> absolute_segments(const std::string& absolute) {
  std::vector<std::string_view> segments;
  for_each_segment(absolute, [&](std::string_view segment) { segments.push_back(segment); });
  return segments;
}

// The segments of a relative path with ".." folded into its parent; nullopt when a ".." climbs
// above the path's start.
std::optional<std::vector<std::string_view>> segments_below_start(std::string_view path) {
  std::vector<std::string_view> segments;
  bool climbs = false;
  for_each_segment(path, [&](std::string_view segment) {
    if (segment != "..") {
      segments.push_back(segment);
    } else if (segments.empty()) {
      // A ".." with nothing to fold into would need the names above the start, which the segments
      // alone don't give.
      climbs = true;
    } else {
      segments.pop_back();
    }
  });
  if (climbs) return std::nullopt;
  return segments;
}

// `path` relative to `root` from their segments, both from the same start.
std::string relative_from_segments(const std::vector<std::string_view>& path_segments,
                                   const std::vector<std::string_view>& root_segments) {
  // Shared leading segments drop out, each leftover root segment becomes "..", and the path's
  // remaining segments follow. Path a/b/c against root a/d differs at index 1, giving "../b/c";
  // equal paths give ".".
  const auto [root_end, path_end] = std::mismatch(root_segments.begin(), root_segments.end(),
                                                  path_segments.begin(), path_segments.end());
  std::vector<std::string_view> relative(static_cast<std::size_t>(root_segments.end() - root_end),
                                         "..");
  relative.insert(relative.end(), path_end, path_segments.end());
  std::string out = join("", relative);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

std::string normalize_path_text(std::string_view path) {
  std::vector<std::string_view> segments;
  for_each_segment(path, [&](std::string_view segment) { segments.push_back(segment); });
  return join(root_prefix(path), segments);
}

std::string absolute_path_text(std::string_view path) {
  std::string joined;
  if (path.starts_with('/')) {
    joined = path;
  } else {
    joined = std::filesystem::current_path().string();
    joined.push_back('/');
    joined.append(path);
  }
  const std::string_view prefix = root_prefix(joined);
  std::vector<std::string_view> segments;
  // A ".." at the root is dropped, since the root is its own parent, so "/../x" becomes "/x".
  for_each_segment(joined, [&](std::string_view segment) {
    if (segment != "..") {
      segments.push_back(segment);
    } else if (!segments.empty()) {
      segments.pop_back();
    }
  });
  return join(prefix, segments);
}

std::string relative_path_text(std::string_view path, std::string_view root) {
  if (path.empty()) throw std::invalid_argument("path: no path specified");
  if (root.empty()) throw std::invalid_argument("root: no path specified");
  // Two relative paths start from the same working directory, whose names then drop out of
  // the result: it is read only when a ".." climbs above it.
  if (root_prefix(path).empty() && root_prefix(root).empty()) {
    const auto path_segments = segments_below_start(path);
    const auto root_segments = segments_below_start(root);
    if (path_segments && root_segments)
      return relative_from_segments(*path_segments, *root_segments);
  }
  // Otherwise both paths are made absolute so they share a start; these strings stay alive here
  // because the segments borrow from them.
  const std::string absolute_path = absolute_path_text(path);
  const std::string absolute_root = absolute_path_text(root);
  return relative_from_segments(absolute_segments(absolute_path), absolute_segments(absolute_root));
}

}  // namespace orvane::text
