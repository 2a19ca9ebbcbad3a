/*
 * Turns gitignore-syntax text into rules and decides for a path whether the last matching rule
 * ignores or re-includes it. The constructor repairs the text's UTF-8, splits lines, strips the
 * "!", trailing "/" and leading "/" markers, and turns each pattern into glob segments through
 * parse_segment and parse_set, dropping a rule that can never match. match walks the rules from
 * the last, comparing anchored rules with the whole path and others with its last name through
 * segments_match; file_verdict applies match to each parent directory before the file itself.
 */
#include "host/review/ignore_rules.hpp"

#include <optional>
#include <string>

#include "host/review/path_glob.hpp"
#include "text/utf8.hpp"

namespace orvane::review {
namespace {

using Segment = glob::GlobPattern::Segment;
using Token = glob::GlobPattern::Token;
using CharRange = glob::GlobPattern::CharRange;

struct PosixClass {
  std::u32string_view name;
  std::vector<CharRange> ranges;
};

// ASCII members of the classes git's matcher knows.
const std::vector<PosixClass>& posix_classes() {
  // A function-local static, built once on first use; C++ makes that initialisation thread-safe.
  static const std::vector<PosixClass> classes = {
      {U"alnum", {{U'0', U'9'}, {U'A', U'Z'}, {U'a', U'z'}}},
      {U"alpha", {{U'A', U'Z'}, {U'a', U'z'}}},
      {U"blank", {{U' ', U' '}, {U'\t', U'\t'}}},
      {U"cntrl", {{0, 31}, {127, 127}}},
      {U"digit", {{U'0', U'9'}}},
      {U"graph", {{33, 126}}},
      {U"lower", {{U'a', U'z'}}},
      {U"print", {{32, 126}}},
      {U"punct", {{33, 47}, {58, 64}, {91, 96}, {123, 126}}},
      {U"space", {{9, 13}, {32, 32}}},
      {U"upper", {{U'A', U'Z'}}},
      {U"xdigit", {{U'0', U'9'}, {U'A', U'F'}, {U'a', U'f'}}},
  };
  return classes;
}

// Requires valid UTF-8, which the constructor ensures by repairing the text, so "?" and sets see
// whole code points.
std::u32string code_points(std::string_view valid_utf8) {
  std::u32string out;
  std::size_t position = 0;
  while (position < valid_utf8.size()) out.push_back(text::next_code_point(valid_utf8, position));
  return out;
}

Token literal(char32_t c) {
  return {Token::Kind::literal, c, false, {}};
}

// The set starting after the "[" at `p[i - 1]`; leaves `i` after its "]". No value for a set
// that can never match (unclosed, unknown class).
std::optional<Token> parse_set(const std::u32string& p, std::size_t& i) {
  Token set{Token::Kind::set, 0, false, {}};
  if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
    set.negated = true;
    ++i;
  }
  char32_t previous = 0;  // the member a "-" may extend into a range; 0 for none, as in git
  bool first = true;
  while (true) {
    if (i >= p.size()) return std::nullopt;
    char32_t c = p[i];
    // A "]" right after the opening is a member: "[]a]" matches "]" or "a".
    if (c == U']' && !first) {
      ++i;
      return set;
    }
    first = false;
    if (c == U'\\') {
      if (++i >= p.size()) return std::nullopt;
      c = p[i];
      set.ranges.push_back({c, c});
      previous = c;
    } else if (c == U'-' && previous != 0 && i + 1 < p.size() && p[i + 1] != U']') {
      char32_t last = p[++i];
      if (last == U'\\') {
        if (++i >= p.size()) return std::nullopt;
        last = p[i];
      }
      // A reversed range matches nothing, as in git.
      set.ranges.push_back({previous, last});
      // Clearing previous keeps a range end from starting another range: "[a-c-e]" is a to c, "-"
      // and "e".
      previous = 0;
    } else if (c == U'[' && i + 1 < p.size() && p[i + 1] == U':') {
      const std::size_t close = p.find(U']', i + 2);
      if (close == std::u32string::npos) return std::nullopt;
      // close is the first "]" after "[:"; for "[[:digit:]]" it follows ":", so the name is
      // "digit", while "[:]" puts close too near and is a plain "[".
      if (close < i + 3 || p[close - 1] != U':') {
        // Not "[:name:]": a plain "[" member.
        set.ranges.push_back({c, c});
        previous = c;
      } else {
        const std::u32string_view name(p.data() + i + 2, close - 1 - (i + 2));
        const PosixClass* found = nullptr;
        for (const PosixClass& known : posix_classes()) {
          if (known.name == name) found = &known;
        }
        if (found == nullptr) return std::nullopt;
        set.ranges.insert(set.ranges.end(), found->ranges.begin(), found->ranges.end());
        previous = 0;
        // i rests on the class's "]" so the ++i below steps past it.
        i = close;
      }
    } else {
      set.ranges.push_back({c, c});
      previous = c;
    }
    ++i;
  }
}

// One name's pattern (no "/"), every "**" a "*". No value when it can never match.
std::optional<Segment> parse_segment(std::string_view pattern) {
  // Only a segment that is exactly "**" is recursive; elsewhere runs of "*" collapse below into
  // one star, so "a**b" means "a*b".
  if (pattern == "**") return Segment{Segment::Kind::recursive, std::string(pattern), {}};
  if (pattern.find_first_of("*?[\\") == std::string_view::npos) {
    return Segment{Segment::Kind::literal, std::string(pattern), {}};
  }
  const std::u32string p = code_points(pattern);
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < p.size()) {
    const char32_t c = p[i++];
    if (c == U'\\') {
      // A "\" at the end escapes nothing, so the segment can never match.
      if (i >= p.size()) return std::nullopt;
      tokens.push_back(literal(p[i++]));
    } else if (c == U'*') {
      if (tokens.empty() || tokens.back().kind != Token::Kind::star) {
        tokens.push_back({Token::Kind::star, 0, false, {}});
      }
    } else if (c == U'?') {
      tokens.push_back({Token::Kind::any_char, 0, false, {}});
    } else if (c == U'[') {
      std::optional<Token> set = parse_set(p, i);
      if (!set) return std::nullopt;
      tokens.push_back(std::move(*set));
    } else {
      tokens.push_back(literal(c));
    }
  }
  return Segment{Segment::Kind::wildcard, std::string(pattern), std::move(tokens)};
}

// Trailing spaces go unless the last one is escaped.
std::string_view without_trailing_spaces(std::string_view line) {
  std::optional<std::size_t> last_space;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!last_space) last_space = i;
      continue;
    }
    if (line[i] == '\\' && ++i >= line.size()) return line;
    last_space.reset();
  }
  return last_space ? line.substr(0, *last_space) : line;
}

// Splits at each "/" that is not escaped.
std::vector<std::string_view> split_pattern(std::string_view pattern) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      // ++i skips the escaped character, so "a\/b" stays one part.
      ++i;
    } else if (pattern[i] == '/') {
      parts.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(pattern.substr(start));
  return parts;
}

}  // namespace

IgnoreRules::IgnoreRules(std::string_view file_text) {
  // Replacing invalid bytes lets code_points assume valid UTF-8.
  const std::string valid = text::repair_utf8(file_text, text::InvalidUtf8::replace);
  std::string_view rest = valid;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // The "#" test comes before trailing spaces go and looks only at the first byte, so "\#x" is a
    // pattern for "#x".
    if (line.empty() || line.front() == '#') continue;
    line = without_trailing_spaces(line);

    Rule rule;
    // Markers come off in this order: "!build/" gives a negated, directories-only rule for the
    // name "build".
    if (line.starts_with('!')) {
      rule.negated = true;
      line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
      rule.directories_only = true;
      line.remove_suffix(1);
    }
    // Nothing left, as for "/" or "!", gives no rule.
    if (line.empty()) continue;
    // Any "/" left after the trailing one anchors: "/foo" and "a/b" match from the root, while
    // "foo/" matches a directory named foo at any depth.
    rule.anchored = line.find('/') != std::string_view::npos;
    if (line.starts_with('/')) line.remove_prefix(1);

    bool valid_rule = true;
    if (rule.anchored) {
      for (const std::string_view part : split_pattern(line)) {
        std::optional<Segment> segment = parse_segment(part);
        if (!segment) {
          valid_rule = false;
          break;
        }
        rule.segments.push_back(std::move(*segment));
      }
    } else {
      // A name pattern: "**" in it is just a "*".
      std::optional<Segment> segment = parse_segment(line);
      if (segment && segment->kind == Segment::Kind::recursive) segment = parse_segment("*");
      valid_rule = segment.has_value();
      if (segment) rule.segments.push_back(std::move(*segment));
    }
    if (valid_rule) rules_.push_back(std::move(rule));
  }
}

IgnoreRules::Verdict IgnoreRules::match(std::string_view path, bool is_directory) const {
  const std::vector<std::string_view> components = path_components(path);
  if (components.empty()) return Verdict::none;
  const std::span<const std::string_view> all(components);
  // Walking from the last rule makes the first match found the deciding one.
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if (rule->directories_only && !is_directory) continue;
    const bool matched = rule->anchored ? segments_match(rule->segments, all)
                                        : segments_match(rule->segments, all.last(1));
    if (matched) return rule->negated ? Verdict::included : Verdict::ignored;
  }
  return Verdict::none;
}

IgnoreRules::Verdict IgnoreRules::file_verdict(std::string_view relative_file_path) const {
  if (rules_.empty()) return Verdict::none;
  Verdict verdict = Verdict::none;
  // Each directory from the top is tested before the file: for "a/b/c.py", "a", "a/b", then
  // "a/b/c.py". An ignored directory ends the search, so nothing under it comes back; a
  // re-included one gives included unless the file's own match decides.
  std::size_t slash = relative_file_path.find('/');
  while (slash != std::string_view::npos) {
    const Verdict directory = match(relative_file_path.substr(0, slash), true);
    if (directory == Verdict::ignored) return Verdict::ignored;
    if (directory == Verdict::included) verdict = Verdict::included;
    slash = relative_file_path.find('/', slash + 1);
  }
  const Verdict file = match(relative_file_path, false);
  return file == Verdict::none ? verdict : file;
}

}  // namespace orvane::review
