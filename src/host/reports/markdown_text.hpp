#pragma once
// Texts from the model and from file names, made safe to place inside Markdown.
//
// Pure and thread-safe.

#include <string>
#include <string_view>

namespace orvane::reports {

// `text` as literal inline Markdown (GitHub's dialect): each run of line breaks and tabs becomes
// one space, so the text stays on its line (and in its table cell), and every character that
// could start emphasis, code, a link, raw HTML, an entity, a table cell, strikethrough or
// math (\ ` * _ [ ] < > ! | ~ & $) is escaped with a backslash.
std::string markdown_text(std::string_view text);
void append_markdown_text(std::string& out, std::string_view text);

// A link to `path` (relative to the root, with "/") at `line` when it is positive:
// "[text](path#Lline)", the destination percent-encoded, the text escaped.
std::string markdown_link(std::string_view text, std::string_view path, int line = 0);
void append_markdown_link(std::string& out, std::string_view text, std::string_view path,
                          int line = 0);

}  // namespace orvane::reports
