// `#include` directives of C and C++ sources.
//
// Speed matters here (whole system include trees get scanned), so the text is not tokenised
// in full: candidate directives are found with memchr on '#', and the comment state is only
// worked out for the stretch of text before each candidate, jumping between the bytes that can
// open a comment or a literal. Conditional directives are followed
// on the way, so that each include knows whether it lies inside an #if block.

#include <cstring>
#include <utility>

#include "host/import_scanners.hpp"
#include "text/byte_search.hpp"

namespace orvane::import_scanners {
namespace {

bool is_c_blank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

// Tracks whether a position lies inside a comment, reading the text forward only once.
class CommentTracker {
 public:
  explicit CommentTracker(std::string_view text) : text_(text) {}

  // True when `position` lies inside a block or line comment. Positions must not decrease.
  bool in_comment_at(std::size_t position) {
    while (cursor_ < position) {
      if (in_block_) {
        const std::size_t end = text_.find("*/", cursor_);
        if (end == std::string_view::npos) {
          cursor_ = text_.size();
          return true;
        }
        if (end >= position) {
          cursor_ = position;  // no "*/" before `position`: resume the search from here
          return true;
        }
        in_block_ = false;
        cursor_ = end + 2;
        continue;
      }
      // Only '/', '"' and '\'' can change the state: jump to the next one.
      const std::size_t special =
          text::find_any_of(text_.substr(0, position), cursor_, '/', '"', '\'');
      if (special == std::string_view::npos) {
        cursor_ = position;
        break;
      }
      cursor_ = special;
      const char c = text_[cursor_];
      if (c == '/' && cursor_ + 1 < text_.size()) {
        const char next = text_[cursor_ + 1];
        if (next == '*') {
          in_block_ = true;
          cursor_ += 2;
          continue;
        }
        if (next == '/') {
          const std::size_t end = text_.find('\n', cursor_);
          if (end == std::string_view::npos || end >= position) return true;
          cursor_ = end;
          continue;
        }
      } else if (c == '"' || c == '\'') {
        skip_literal(c);
        continue;
      }
      ++cursor_;
    }
    return in_block_;
  }

 private:
  // Steps past a string or character literal; an unterminated one ends with its line.
  void skip_literal(char quote) {
    ++cursor_;
    while (cursor_ < text_.size()) {
      const char c = text_[cursor_];
      if (c == '\\') {
        cursor_ += 2;
      } else if (c == quote) {
        ++cursor_;
        return;
      } else if (c == '\n') {
        return;
      } else {
        ++cursor_;
      }
    }
  }

  std::string_view text_;
  std::size_t cursor_ = 0;
  bool in_block_ = false;
};

// Counts lines forward as candidates are met, so the whole text is counted once.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  int line_at(std::size_t position) {
    while (counted_ < position) {
      const void* hit = std::memchr(text_.data() + counted_, '\n', position - counted_);
      if (hit == nullptr) {
        counted_ = position;
        break;
      }
      ++line_;
      counted_ = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) + 1;
    }
    return line_;
  }

 private:
  std::string_view text_;
  std::size_t counted_ = 0;
  int line_ = 1;
};

bool starts_line(std::string_view text, std::size_t hash) {
  std::size_t i = hash;
  while (i > 0 && is_c_blank(text[i - 1])) --i;
  return i == 0 || text[i - 1] == '\n';
}

bool is_c_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t skip_c_blanks(std::string_view text, std::size_t i) {
  while (i < text.size() && is_c_blank(text[i])) ++i;
  return i;
}

std::string_view identifier_at(std::string_view text, std::size_t i) {
  std::size_t end = i;
  while (end < text.size() && is_c_identifier_char(text[end])) ++end;
  return text.substr(i, end - i);
}

// True when only blanks, a comment or the line's end follow `i`.
bool line_ends_at(std::string_view text, std::size_t i) {
  i = skip_c_blanks(text, i);
  return i >= text.size() || text[i] == '\n' || text[i] == '\r' || text.substr(i, 2) == "//" ||
         text.substr(i, 2) == "/*";
}

// The macro tested by `#ifndef X` or `#if !defined X` / `#if !defined(X)` (the forms of an
// include guard), read from just after the directive's name; empty for any other condition.
std::string_view guard_macro(std::string_view directive, std::string_view text, std::size_t i) {
  i = skip_c_blanks(text, i);
  if (directive == "if") {
    if (i >= text.size() || text[i] != '!') return {};
    i = skip_c_blanks(text, i + 1);
    if (identifier_at(text, i) != "defined") return {};
    i = skip_c_blanks(text, i + 7);
    const bool parenthesised = i < text.size() && text[i] == '(';
    if (parenthesised) i = skip_c_blanks(text, i + 1);
    const std::string_view name = identifier_at(text, i);
    i = skip_c_blanks(text, i + name.size());
    if (parenthesised) {
      if (i >= text.size() || text[i] != ')') return {};
      ++i;
    }
    return line_ends_at(text, i) ? name : std::string_view();
  }
  const std::string_view name = identifier_at(text, i);
  return line_ends_at(text, i + name.size()) ? name : std::string_view();
}

// Follows the nesting of conditional blocks, and whether the outermost one is the file's include
// guard, which only keeps a header from being read twice and so makes nothing conditional.
class ConditionalBlocks {
 public:
  // Called for each directive outside comments, in text order; `i` is just after its name.
  void on_directive(std::string_view directive, std::string_view text, std::size_t i) {
    if (guard_closed_) guard_ok_ = false;  // something follows the guard's #endif
    const bool first = pragmas_only_;      // only `#pragma` lines came before
    if (directive != "pragma") pragmas_only_ = false;
    if (directive == "if" || directive == "ifdef" || directive == "ifndef") {
      if (first && depth_ == 0 && directive != "ifdef") {
        guard_ = guard_macro(directive, text, i);
        awaiting_define_ = !guard_.empty();
        outer_is_candidate_ = awaiting_define_;
        ++depth_;
        return;
      }
      awaiting_define_ = false;
      ++depth_;
    } else if (directive == "define") {
      if (awaiting_define_) {
        awaiting_define_ = false;
        const std::string_view name = identifier_at(text, skip_c_blanks(text, i));
        guard_ok_ = outer_is_candidate_ && name == guard_;
      }
    } else if (directive == "elif" || directive == "else" || directive == "elifdef" ||
               directive == "elifndef") {
      if (depth_ == 1) guard_ok_ = false;
      awaiting_define_ = false;
    } else if (directive == "endif") {
      awaiting_define_ = false;
      if (depth_ > 0) --depth_;
      if (depth_ == 0 && outer_is_candidate_) {
        outer_is_candidate_ = false;
        guard_closed_ = guard_ok_;
      }
    } else if (directive != "pragma") {
      awaiting_define_ = false;
    }
  }

  // The depth of an include met now, and whether it lies inside a possible guard.
  std::pair<int, bool> include_position() {
    awaiting_define_ = false;
    if (guard_closed_) guard_ok_ = false;
    pragmas_only_ = false;
    return {depth_, outer_is_candidate_ && depth_ > 0};
  }

  // Known once the whole text is read.
  bool has_guard() const { return guard_ok_ && guard_closed_; }

 private:
  int depth_ = 0;
  bool pragmas_only_ = true;
  std::string_view guard_;
  bool awaiting_define_ = false;     // the candidate guard's #define must come next
  bool outer_is_candidate_ = false;  // the outermost open block may be the guard
  bool guard_ok_ = false;            // the candidate was followed by its #define
  bool guard_closed_ = false;        // its #endif was met
};

}  // namespace

std::vector<ImportStatement> scan_c_includes(std::string_view content) {
  std::vector<ImportStatement> found;
  std::vector<std::pair<int, bool>> positions;  // per include: depth, inside a possible guard
  CommentTracker comments(content);
  LineCounter lines(content);
  ConditionalBlocks blocks;
  std::size_t position = 0;
  while (position < content.size()) {
    const void* hit = std::memchr(content.data() + position, '#', content.size() - position);
    if (hit == nullptr) break;
    const std::size_t hash =
        static_cast<std::size_t>(static_cast<const char*>(hit) - content.data());
    position = hash + 1;
    if (!starts_line(content, hash)) continue;

    std::size_t i = skip_c_blanks(content, position);
    const std::string_view directive = identifier_at(content, i);
    if (directive.empty()) continue;
    i += directive.size();
    if (directive != "include") {
      if (directive.size() >= 2 && directive.size() <= 8 && !comments.in_comment_at(hash)) {
        blocks.on_directive(directive, content, i);
      }
      continue;
    }
    const std::size_t after_keyword = i;
    i = skip_c_blanks(content, i);
    if (i >= content.size() || (i == after_keyword && content[i] != '"' && content[i] != '<')) {
      continue;
    }
    const char open = content[i];
    if (open != '"' && open != '<') continue;
    const char close = open == '"' ? '"' : '>';
    const std::size_t begin = i + 1;
    std::size_t end = begin;
    while (end < content.size() && content[end] != close && content[end] != '\n') ++end;
    if (end >= content.size() || content[end] != close || end == begin) continue;
    if (comments.in_comment_at(hash)) continue;

    ImportStatement statement;
    statement.target = std::string(content.substr(begin, end - begin));
    statement.line_number = lines.line_at(hash);
    statement.angled = open == '<';
    found.push_back(std::move(statement));
    positions.push_back(blocks.include_position());
    position = end + 1;
  }
  const bool guarded = blocks.has_guard();
  for (std::size_t k = 0; k < found.size(); ++k) {
    const auto [depth, in_guard] = positions[k];
    found[k].conditional = depth - (guarded && in_guard ? 1 : 0) > 0;
  }
  return found;
}

}  // namespace orvane::import_scanners
