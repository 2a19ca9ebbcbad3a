/*
 * Cuts a named "## " section out of a model answer with a compiled regex and splits it into list
 * items. SectionPattern compiles the pattern once from a start marker and an optional end marker.
 * extract returns the trimmed first capture, and list_items reads that section as bulleted lines,
 * else numbered lines, else plain non-heading lines, dropping items that trim to nothing. The free
 * functions build a new SectionPattern on each call, so they compile the regex each time.
 */
#include "agents/markdown_sections.hpp"

#include "text/regex.hpp"
#include "text/unicode.hpp"

namespace orvane::markdown_sections {
namespace {

// Collects capture group 1 of each successive match, resuming at the end of the previous match.
// start may equal section.size(), so a search at the very end still runs before the loop stops.
std::vector<std::string> line_items(const text::Regex& pattern, std::string_view section) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= section.size()) {
    // The first search checks the UTF-8 of the whole section; checking the rest again at
    // every item would make long lists quadratic.
    const std::optional<text::RegexMatch> match =
        pattern.find(section, start, {.subject_is_valid_utf8 = start > 0});
    if (!match) break;
    items.emplace_back(match->group(section, 1));
    // Items hold at least one character, so a match never ends where it began.
    start = match->end();
  }
  return items;
}

// Keeps trimmed lines that are non-empty and not headings. For example, "a\n\n# h\n b " gives
// {"a", "b"}. A trailing newline makes one last pass with start == size, which yields an empty
// line that is dropped.
std::vector<std::string> plain_lines(std::string_view section) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= section.size()) {
    std::size_t end = section.find('\n', start);
    if (end == std::string_view::npos) end = section.size();
    const std::string_view line = text::trim(section.substr(start, end - start));
    if (!line.empty() && !line.starts_with('#')) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// For ("Risques", "Suggestions") this builds ## Risques[^\n]*\n(.*?)(?=## Suggestions|$). The rest
// of the heading line is skipped, and the lazy capture stops before the end marker's heading or at
// the end of the text. An empty end marker is treated like none.
std::string section_pattern_text(std::string_view start_marker,
                                 std::optional<std::string_view> end_marker) {
  std::string pattern = "## ";
  pattern += start_marker;
  if (end_marker && !end_marker->empty()) {
    pattern += "[^\n]*\n(.*?)(?=## ";
    pattern += *end_marker;
    pattern += "|$)";
  } else {
    pattern += "[^\n]*\n(.*?)$";
  }
  return pattern;
}

}  // namespace

// dot_all lets the capture span lines, and case_insensitive accepts the heading in any case.
SectionPattern::SectionPattern(std::string_view start_marker,
                               std::optional<std::string_view> end_marker)
    : regex_(section_pattern_text(start_marker, end_marker),
             {.dot_all = true, .case_insensitive = true}) {}

// The result is empty both when no section is found and when the section is blank, so callers
// cannot tell the two apart.
std::string SectionPattern::extract(std::string_view text) const {
  const std::optional<text::RegexMatch> match = regex_.find(text);
  if (!match) return {};
  return std::string(text::trim(match->group(text, 1)));
}

std::vector<std::string> SectionPattern::list_items(std::string_view text) const {
  const std::string section = extract(text);
  if (section.empty()) return {};

  // Compiled once per process. multi_line makes ^ and $ match at each line, so an item is the rest
  // of a line after a -, * or + bullet (or "N.") and its whitespace.
  static const text::Regex bulleted(R"(^[-*+]\s+(.+)$)", {.multi_line = true});
  static const text::Regex numbered(R"(^\d+\.\s+(.+)$)", {.multi_line = true});
  std::vector<std::string> found = line_items(bulleted, section);
  // The numbered and plain readings are tried only when the earlier one found nothing, so a
  // section mixing bullets and numbers keeps just the bullets.
  if (found.empty()) found = line_items(numbered, section);
  if (found.empty()) found = plain_lines(section);

  std::vector<std::string> items;
  items.reserve(found.size());
  for (const std::string& item : found) {
    // A capture can end in trailing whitespace that .+ took, so each item is trimmed again and
    // blank ones are dropped.
    const std::string_view trimmed = text::trim(item);
    if (!trimmed.empty()) items.emplace_back(trimmed);
  }
  return items;
}

std::string extract_section(std::string_view text, std::string_view start_marker,
                            std::optional<std::string_view> end_marker) {
  return SectionPattern(start_marker, end_marker).extract(text);
}

std::vector<std::string> extract_list_items(std::string_view text, std::string_view start_marker,
                                            std::optional<std::string_view> end_marker) {
  return SectionPattern(start_marker, end_marker).list_items(text);
}

}  // namespace orvane::markdown_sections
