// Module references of JavaScript and TypeScript sources: static imports and re-exports,
// `require` calls and dynamic `import()`.
//
// A small tokenizer reads the text once; it skips comments, strings, template literals and
// regular expression literals so that text inside them is never taken for an import.

#include <array>
#include <optional>

#include "host/import_scanners.hpp"

namespace orvane::import_scanners {
namespace {

// Bytes from 0x80 up count as identifier characters, so a UTF-8 encoded name is read as one
// identifier. Digits count too, so a number such as 10 is read as an identifier and marks a value.
bool is_js_identifier_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || byte >= 0x80;
}

// Includes '\n', so skip_space_and_comments must test for '\n' before calling this, or line_ would
// not be advanced.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Keywords after which a "/" starts a regular expression rather than a division.
bool keyword_before_expression(std::string_view word) {
  // Example: in `return /a/g` the word return lets the following '/' open a regular expression,
  // while in `x / 2` the x is a value and the '/' divides.
  constexpr std::array<std::string_view, 13> kKeywords = {
      "return", "typeof", "case", "do",    "else",  "in",   "of",
      "new",    "delete", "void", "throw", "yield", "await"};
  for (const std::string_view keyword : kKeywords) {
    if (word == keyword) return true;
  }
  return false;
}

// Reads tokens left to right, and expect_ and statement_line_ carry what earlier tokens announced.
// For `import x from "m"`, import sets the statement line and module_after_import, x resets
// expect_ but keeps the line, from sets module_after_from, and the string is emitted on the
// import's line.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  std::vector<ImportStatement> run() {
    while (skip_space_and_comments()) {
      const char c = text_[i_];
      if (c == '"' || c == '\'') {
        on_string(read_string(c));
      } else if (c == '`') {
        skip_template();
        after_value();
      } else if (is_js_identifier_char(c)) {
        on_identifier(read_identifier());
      } else if (c == '/' && regex_allowed()) {
        skip_regex();
        after_value();
      } else {
        on_punctuation(c);
        ++i_;
      }
    }
    // found_ is moved out, so run yields its list only once; scan_javascript_imports calls it on a
    // fresh tokenizer.
    return std::move(found_);
  }

 private:
  enum class Expect { nothing, module_after_from, module_after_import, open_paren, call_string };

  // Advances past blanks and comments; false at the end of the text.
  bool skip_space_and_comments() {
    while (i_ < text_.size()) {
      const char c = text_[i_];
      // This also counts the '\n' that a line comment, an unterminated string or an unterminated
      // regex stops on, since those leave i_ on it.
      if (c == '\n') {
        ++line_;
        ++i_;
      } else if (is_space(c)) {
        ++i_;
      } else if (c == '/' && i_ + 1 < text_.size() && text_[i_ + 1] == '/') {
        while (i_ < text_.size() && text_[i_] != '\n') ++i_;
      } else if (c == '/' && i_ + 1 < text_.size() && text_[i_ + 1] == '*') {
        i_ += 2;
        while (i_ < text_.size() &&
               !(text_[i_] == '*' && i_ + 1 < text_.size() && text_[i_ + 1] == '/')) {
          if (text_[i_] == '\n') ++line_;
          ++i_;
        }
        // An unterminated block comment leaves i_ at the end; the min keeps it from passing
        // text_.size().
        i_ = std::min(i_ + 2, text_.size());
      } else {
        return true;
      }
    }
    return false;
  }

  // The literal's value, or no value when it holds an escape or ends with its line.
  std::optional<std::string> read_string(char quote) {
    const std::size_t begin = ++i_;
    bool escaped = false;
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '\\') {
        // A literal with an escape yields no value, because its text would need decoding. "a\x41"
        // is still stepped over, but nothing is emitted for it.
        escaped = true;
        i_ += 2;
      } else if (c == quote) {
        const std::string_view value = text_.substr(begin, i_ - begin);
        ++i_;
        if (escaped) return std::nullopt;
        return std::string(value);
      } else if (c == '\n') {
        // i_ stays on the '\n', so skip_space_and_comments counts that line.
        return std::nullopt;
      } else {
        ++i_;
      }
    }
    return std::nullopt;
  }

  void skip_template() {
    ++i_;
    // depth counts the braces opened by `${` and inside it, so a backtick ends the template only
    // at depth zero. In `a${ {b:1} }c`, depth reaches 2 at the inner brace and is back to 0 before
    // the closing backtick.
    int depth = 0;  // inside ${ ... }
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '\n') ++line_;
      if (c == '\\') {
        i_ += 2;
        continue;
      }
      if (depth == 0 && c == '`') {
        ++i_;
        return;
      }
      if (c == '$' && i_ + 1 < text_.size() && text_[i_ + 1] == '{') {
        ++depth;
        i_ += 2;
        continue;
      }
      if (depth > 0 && c == '{') ++depth;
      if (depth > 0 && c == '}') --depth;
      ++i_;
    }
  }

  void skip_regex() {
    ++i_;
    bool in_class = false;
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '\n') return;
      if (c == '\\') {
        i_ += 2;
        continue;
      }
      ++i_;
      // A '/' inside a character class, as in /[/]/, does not end the literal.
      if (c == '[') in_class = true;
      if (c == ']') in_class = false;
      if (c == '/' && !in_class) break;
    }
    while (i_ < text_.size() && is_js_identifier_char(text_[i_])) ++i_;  // flags
  }

  std::string_view read_identifier() {
    const std::size_t begin = i_;
    while (i_ < text_.size() && is_js_identifier_char(text_[i_])) ++i_;
    return text_.substr(begin, i_ - begin);
  }

  bool regex_allowed() const {
    if (i_ + 1 < text_.size() && (text_[i_ + 1] == '/' || text_[i_ + 1] == '*')) return false;
    switch (previous_) {
      // After punctuation, or at the start where previous_punctuation_ is 0, a '/' opens a regex
      // unless a closing bracket came just before. So `(a) / 2` divides, while `= /x/` is a regex.
      case Previous::start:
      case Previous::punctuation:
        return previous_punctuation_ != ')' && previous_punctuation_ != ']' &&
               previous_punctuation_ != '}';
      case Previous::keyword:
        return true;
      case Previous::value:
        return false;
    }
    return false;
  }

  void on_string(std::optional<std::string> value) {
    // Read before after_value clears expect_.
    const Expect expected = expect_;
    after_value();
    if (!value) return;
    if (expected == Expect::module_after_from || expected == Expect::module_after_import) {
      emit(std::move(*value), statement_line_);
      // Clearing the line stops a later `from` from emitting a second target for the same
      // statement.
      statement_line_ = 0;
    } else if (expected == Expect::call_string) {
      emit(std::move(*value), call_line_);
    }
  }

  void on_identifier(std::string_view word) {
    // A word after '.' is a property. For `import.meta`, the '.' already cleared expect_ and
    // statement_line_, and meta is ignored here.
    const bool member = previous_ == Previous::punctuation && previous_punctuation_ == '.';
    expect_ = Expect::nothing;
    previous_ = keyword_before_expression(word) ? Previous::keyword : Previous::value;
    if (member) return;
    if (word == "import") {
      // `import "m"`, `import x from "m"` or `import("m")`.
      statement_line_ = line_;
      call_line_ = line_;
      expect_ = Expect::module_after_import;
      previous_ = Previous::keyword;
    } else if (word == "export") {
      statement_line_ = line_;
      previous_ = Previous::keyword;
    } else if (word == "require") {
      call_line_ = line_;
      expect_ = Expect::open_paren;
    } else if (word == "from" && statement_line_ != 0) {
      expect_ = Expect::module_after_from;
      previous_ = Previous::keyword;
    }
  }

  void on_punctuation(char c) {
    const Expect expected = expect_;
    expect_ = Expect::nothing;
    previous_ = Previous::punctuation;
    previous_punctuation_ = c;
    if (c == '(' && (expected == Expect::open_paren || expected == Expect::module_after_import)) {
      expect_ = Expect::call_string;
      // `import("m")` is a call. The statement line is cleared so that a later `from` is not tied
      // to it, and the string is emitted on call_line_.
      if (expected == Expect::module_after_import) statement_line_ = 0;
      return;
    }
    // Inside an import or export clause only braces, commas and `*` may appear.
    if (c != '{' && c != '}' && c != ',' && c != '*') statement_line_ = 0;
  }

  void after_value() {
    expect_ = Expect::nothing;
    previous_ = Previous::value;
  }

  // Only the target and line are set; angled, names and conditional keep their defaults.
  void emit(std::string target, int line) {
    ImportStatement statement;
    statement.target = std::move(target);
    statement.line_number = line;
    found_.push_back(std::move(statement));
  }

  // The kind of the last token; regex_allowed uses it to tell a division from a regular
  // expression.
  enum class Previous { start, punctuation, keyword, value };

  std::string_view text_;
  std::size_t i_ = 0;
  int line_ = 1;
  Expect expect_ = Expect::nothing;
  int statement_line_ = 0;  // line of the `import` or `export` whose clause is being read
  // The line of the last import or require whose parenthesised string may follow.
  int call_line_ = 0;
  Previous previous_ = Previous::start;
  char previous_punctuation_ = 0;
  std::vector<ImportStatement> found_;
};

}  // namespace

std::vector<ImportStatement> scan_javascript_imports(std::string_view content) {
  // Each call builds its own tokenizer, so calls share no state.
  return Tokenizer(content).run();
}

}  // namespace orvane::import_scanners
