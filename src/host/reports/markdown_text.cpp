/*
 * Turns model and file-name text into inline Markdown. append_markdown_text escapes and flattens
 * text into a caller's buffer, and append_markdown_link wraps that text as link text beside a
 * percent-encoded path; the returning forms build a fresh string through the appending ones.
 */
#include "host/reports/markdown_text.hpp"

#include <array>

#include "host/reports/uri_text.hpp"

namespace orvane::reports {
namespace {

// Bytes escaped with a backslash; a table, as this runs over every byte of every report.
constexpr std::array<bool, 256> kSignificant = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("\\`*_[]<>!|~&$")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

}  // namespace

std::string markdown_text(std::string_view text) {
  std::string out;
  append_markdown_text(out, text);
  return out;
}

void append_markdown_text(std::string& out, std::string_view text) {
  // in_break collapses each run of breaks and tabs into one space: "a\r\n\tb" gives "a b".
  bool in_break = false;
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!in_break) out.push_back(' ');
      in_break = true;
      continue;
    }
    in_break = false;
    if (kSignificant[static_cast<unsigned char>(c)]) out.push_back('\\');
    out.push_back(c);
  }
}

std::string markdown_link(std::string_view text, std::string_view path, int line) {
  std::string out;
  append_markdown_link(out, text, path, line);
  return out;
}

void append_markdown_link(std::string& out, std::string_view text, std::string_view path,
                          int line) {
  out.push_back('[');
  append_markdown_text(out, text);
  out.append("](");
  append_uri_path(out, path);
  // A line of 0 or less adds no "#L" fragment, so the link points at the whole file.
  if (line > 0) {
    out.append("#L");
    out.append(std::to_string(line));
  }
  out.push_back(')');
}

}  // namespace orvane::reports
