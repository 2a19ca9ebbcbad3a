// Glob parsing and matching: the first line is a pattern, the rest names to match. Parsing
// either succeeds or throws std::invalid_argument; matching never fails.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "skills/glob_walker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t feed = input.find('\n');
  const std::string_view pattern = input.substr(0, feed);
  try {
    const orvane::glob::GlobPattern parsed(pattern);
    std::string_view names = feed == std::string_view::npos ? "" : input.substr(feed + 1);
    while (!names.empty()) {
      const std::size_t end = names.find('\n');
      const std::string_view name = names.substr(0, end);
      for (const auto& segment : parsed.segments()) {
        if (segment.kind == orvane::glob::GlobPattern::Segment::Kind::wildcard)
          (void)orvane::glob::wildcard_matches(segment.tokens, name);
      }
      names = end == std::string_view::npos ? "" : names.substr(end + 1);
    }
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
