#include "host/reports/markdown_text.hpp"

#include "host/reports/uri_text.hpp"

namespace orvane::reports {

std::string markdown_text(std::string_view text) {
  constexpr std::string_view kSignificant = "\\`*_[]<>!|~&$";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool in_break = false;
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!in_break) out.push_back(' ');
      in_break = true;
      continue;
    }
    in_break = false;
    if (kSignificant.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string markdown_link(std::string_view text, std::string_view path, int line) {
  std::string out;
  out.reserve(text.size() + path.size() + 16);
  out.push_back('[');
  out.append(markdown_text(text));
  out.append("](");
  out.append(uri_path(path));
  if (line > 0) {
    out.append("#L");
    out.append(std::to_string(line));
  }
  out.push_back(')');
  return out;
}

}  // namespace orvane::reports
