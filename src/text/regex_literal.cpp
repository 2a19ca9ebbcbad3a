/*
 * Derives, from a pattern's text, a byte string that every match must contain and the set of bytes
 * that may precede it within a match; Regex::find_span uses both for its windowed search. A small
 * parser reads the pattern's top level as a sequence of items: a literal byte, a byte set, a
 * zero-width assertion, or something that may consume anything, each with repeat counts. Anything
 * it can't read for sure throws GiveUp, and required_literal then answers no value. The longest
 * run of exact literals becomes the literal, and the items before it build `before`.
 */
#include "text/regex_literal.hpp"

#include <cstddef>
#include <vector>

namespace orvane::text {
namespace {

using ByteSet = std::bitset<256>;

// One item of the pattern's top-level sequence.
struct Item {
  // `any` marks items whose bytes aren't tracked, so `before` must then allow every byte.
  enum class Kind { literal, set, zero_width, any };
  Kind kind = Kind::any;
  char byte = 0;  // literal
  ByteSet set;    // set
  unsigned min = 1;
  unsigned max = 1;  // UINT_MAX: unbounded
};

class GiveUp {};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Always added to `before`: in UTF mode \w, \d, \s or a class may match a multi-byte character,
// and each byte of one is 0x80 or above.
ByteSet non_ascii() {
  ByteSet set;
  for (std::size_t b = 0x80; b < 256; ++b) set.set(b);
  return set;
}

ByteSet range(char first, char last) {
  ByteSet set;
  for (int b = static_cast<unsigned char>(first); b <= static_cast<unsigned char>(last); ++b) {
    set.set(static_cast<std::size_t>(b));
  }
  return set;
}

// The ASCII members of \w, \d and \s; non-ASCII bytes are added by the caller.
ByteSet class_escape(char letter) {
  switch (letter) {
    case 'd':
      return range('0', '9');
    case 'w':
      return range('0', '9') | range('a', 'z') | range('A', 'Z') | range('_', '_');
    case 's':
      return range('\t', '\r') | range(' ', ' ');
    default:
      throw GiveUp();
  }
}

// The byte of an escape that stands for one ASCII character, or no value.
std::optional<char> literal_escape(char letter) {
  switch (letter) {
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 'f':
      return '\f';
    case 'e':
      return '\x1b';
    case 'a':
      return '\x07';
    default:
      break;
  }
  // An escaped non-alphanumeric byte, as in \. or \*, stands for itself; other letters and digits
  // (\x, \1, \p) have meanings this reader doesn't track.
  if (!is_alnum(letter)) return letter;
  return std::nullopt;
}

class Parser {
 public:
  explicit Parser(std::string_view pattern) : pattern_(pattern) {}

  std::vector<Item> items() {
    std::vector<Item> items;
    // A top-level '|' makes atom() give up, since then no part of the pattern need be in every
    // match.
    while (i_ < pattern_.size()) {
      Item item = atom();
      quantifier(item);
      items.push_back(item);
    }
    return items;
  }

 private:
  char peek(std::size_t ahead = 0) const {
    if (i_ + ahead >= pattern_.size()) throw GiveUp();
    return pattern_[i_ + ahead];
  }

  Item atom() {
    const char c = pattern_[i_];
    Item item;
    switch (c) {
      case '|':
      case ')':
      case '*':
      case '+':
      case '?':
      case '{':
        // Here ')' has no group to close, and a quantifier has no atom to repeat.
        throw GiveUp();
      case '(':
        // A group's contents can consume anything, so the whole group becomes one `any` item.
        skip_group();
        item.kind = Item::Kind::any;
        return item;
      case '[':
        item.kind = Item::Kind::set;
        item.set = bracket_class();
        return item;
      case '.':
        ++i_;
        item.kind = Item::Kind::any;
        return item;
      case '^':
      case '$':
        ++i_;
        item.kind = Item::Kind::zero_width;
        return item;
      case '\\':
        return escape();
      default:
        // A byte of a multi-byte character in the pattern gives up.
        if (static_cast<unsigned char>(c) >= 0x80) throw GiveUp();
        ++i_;
        item.kind = Item::Kind::literal;
        item.byte = c;
        return item;
    }
  }

  Item escape() {
    const char letter = peek(1);
    i_ += 2;
    Item item;
    switch (letter) {
      case 'w':
      case 'd':
      case 's':
        item.kind = Item::Kind::set;
        item.set = class_escape(letter);
        return item;
      case 'W':
      case 'D':
      case 'S':
      case 'h':
      case 'H':
      case 'v':
      case 'V':
      case 'N':
      case 'R':
      case 'X':
        // Classes whose members this reader doesn't list count as any byte.
        item.kind = Item::Kind::any;
        return item;
      case 'b':
      case 'B':
        item.kind = Item::Kind::zero_width;
        return item;
      default:
        break;
    }
    const std::optional<char> byte = literal_escape(letter);
    // literal_escape returns a non-alphanumeric letter unchanged, so high bytes are refused here.
    if (!byte || static_cast<unsigned char>(letter) >= 0x80) throw GiveUp();
    item.kind = Item::Kind::literal;
    item.byte = *byte;
    return item;
  }

  // A positive class gives its ASCII members; a negated or unusual one gives up its members and
  // counts as any byte.
  ByteSet bracket_class() {
    ++i_;  // '['
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++i_;
    }
    ByteSet set;
    // A negated class holds bytes outside anything listed, so it starts as any.
    bool any = negated;
    bool first = true;
    while (true) {
      char c = peek();
      // A ']' first in the class, as in "[]a]", is a member rather than the class's end.
      if (c == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (static_cast<unsigned char>(c) >= 0x80) throw GiveUp();
      if (c == '[') {
        // A POSIX class ([:alpha:]) or a literal '['.
        if (peek(1) == ':' || peek(1) == '.' || peek(1) == '=') {
          // The members of [:alpha:] and the like aren't listed, so the class becomes any.
          const std::size_t close = pattern_.find(']', i_ + 2);
          if (close == std::string_view::npos) throw GiveUp();
          i_ = close + 1;
          any = true;
          continue;
        }
      }
      std::optional<char> low;
      if (c == '\\') {
        const char letter = peek(1);
        i_ += 2;
        if (letter == 'w' || letter == 'd' || letter == 's') {
          set |= class_escape(letter);
          continue;
        }
        if (letter == 'W' || letter == 'D' || letter == 'S' || letter == 'h' || letter == 'H' ||
            letter == 'v' || letter == 'V') {
          any = true;
          continue;
        }
        low = literal_escape(letter);
        if (!low || letter == 'b') throw GiveUp();  // \b is a backspace here
      } else {
        ++i_;
        low = c;
      }
      // A '-' right before the closing ']' is a literal hyphen, not a range.
      if (peek() == '-' && peek(1) != ']') {
        char high = peek(1);
        if (high == '[' || static_cast<unsigned char>(high) >= 0x80) throw GiveUp();
        i_ += 2;
        if (high == '\\') {
          const std::optional<char> escaped = literal_escape(peek());
          if (!escaped) throw GiveUp();
          high = *escaped;
          ++i_;
        }
        if (high < *low) throw GiveUp();
        set |= range(*low, high);
      } else {
        set.set(static_cast<unsigned char>(*low));
      }
    }
    if (any) set.set();
    return set;
  }

  // Steps over a group, whose contents may consume anything. Groups that change the options or
  // the matching of what follows them are refused.
  void skip_group() {
    if (peek(1) == '*') throw GiveUp();
    if (peek(1) == '?') {
      const char kind = peek(2);
      // Non-capturing, lookahead, atomic and lookbehind groups pass; any other "(?" form gives up.
      const bool plain = kind == ':' || kind == '=' || kind == '!' || kind == '>' ||
                         (kind == '<' && (peek(3) == '=' || peek(3) == '!'));
      if (!plain) throw GiveUp();
    }
    // The opening '(' brings depth to 1. Escapes are skipped in pairs and classes are parsed
    // whole, so a ')' inside them closes nothing, and peek throws on an unclosed group.
    int depth = 0;
    while (true) {
      const char c = peek();
      if (c == '\\') {
        i_ += 2;
      } else if (c == '[') {
        bracket_class();
      } else {
        ++i_;
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return;
      }
    }
  }

  unsigned number() {
    if (!is_digit(peek())) throw GiveUp();
    unsigned value = 0;
    while (i_ < pattern_.size() && is_digit(pattern_[i_])) {
      value = value * 10 + static_cast<unsigned>(pattern_[i_] - '0');
      if (value > 65535) throw GiveUp();
      ++i_;
    }
    return value;
  }

  void quantifier(Item& item) {
    if (i_ >= pattern_.size()) return;
    switch (pattern_[i_]) {
      case '*':
        item.min = 0;
        item.max = UINT32_MAX;
        ++i_;
        break;
      case '+':
        item.max = UINT32_MAX;
        ++i_;
        break;
      case '?':
        item.min = 0;
        ++i_;
        break;
      case '{': {
        ++i_;
        item.min = number();
        item.max = item.min;
        // {n} sets both bounds, {n,} leaves the upper one unbounded, and {n,m} reads both.
        if (peek() == ',') {
          ++i_;
          item.max = peek() == '}' ? UINT32_MAX : number();
        }
        if (peek() != '}') throw GiveUp();
        ++i_;
        break;
      }
      default:
        return;
    }
    // A lazy '?' or possessive '+' suffix changes how the matcher backtracks, not which bytes it
    // can consume.
    if (i_ < pattern_.size() && (pattern_[i_] == '?' || pattern_[i_] == '+')) ++i_;
    if (i_ < pattern_.size() && (pattern_[i_] == '*' || pattern_[i_] == '+' ||
                                 pattern_[i_] == '?' || pattern_[i_] == '{')) {
      throw GiveUp();
    }
  }

  std::string_view pattern_;
  std::size_t i_ = 0;
};

bool is_exact_literal(const Item& item) {
  // Only an unrepeated literal is surely in every match exactly once: "a?" may be absent, and "a+"
  // may repeat.
  return item.kind == Item::Kind::literal && item.min == 1 && item.max == 1;
}

// Constructs that change how the rest of the pattern reads or matches, wherever they appear:
// quoting, verbs (which can end a match early or change the newline), and any "(?" other than
// a plain group or an assertion (inline options such as extended mode, named groups, recursion).
bool has_unsupported_construct(std::string_view pattern) {
  if (pattern.find("\\Q") != std::string_view::npos) return true;
  if (pattern.find("(*") != std::string_view::npos) return true;
  // Every "(?" counts, even one inside a class or after a backslash, which only makes this refuse
  // more patterns.
  for (std::size_t at = pattern.find("(?"); at != std::string_view::npos;
       at = pattern.find("(?", at + 1)) {
    const std::string_view rest = pattern.substr(at + 2);
    const bool plain = rest.starts_with(':') || rest.starts_with('=') || rest.starts_with('!') ||
                       rest.starts_with('>') || rest.starts_with("<=") || rest.starts_with("<!");
    if (!plain) return true;
  }
  return false;
}

}  // namespace

std::optional<RequiredLiteral> required_literal(std::string_view pattern) {
  if (has_unsupported_construct(pattern)) return std::nullopt;
  std::vector<Item> items;
  try {
    items = Parser(pattern).items();
  } catch (const GiveUp&) {
    return std::nullopt;
  }
  std::size_t best_begin = 0;
  std::size_t best_length = 0;
  // Finds the longest run of consecutive exact literals, and a tie keeps the first. For `ab\d+cde`
  // the runs are "ab" and "cde", so "cde" is chosen.
  for (std::size_t k = 0; k < items.size();) {
    if (!is_exact_literal(items[k])) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < items.size() && is_exact_literal(items[end])) ++end;
    if (end - k > best_length) {
      best_begin = k;
      best_length = end - k;
    }
    k = end;
  }
  if (best_length == 0) return std::nullopt;

  RequiredLiteral found;
  for (std::size_t k = best_begin; k < best_begin + best_length; ++k) {
    found.literal.push_back(items[k].byte);
  }
  // Collects the bytes the items before the literal can consume; for `\d+px` that is '0' to '9'
  // plus every non-ASCII byte.
  found.before = non_ascii();
  for (std::size_t k = 0; k < best_begin; ++k) {
    const Item& item = items[k];
    // An item repeated at most zero times consumes nothing.
    if (item.max == 0) continue;
    switch (item.kind) {
      case Item::Kind::literal:
        found.before.set(static_cast<unsigned char>(item.byte));
        break;
      case Item::Kind::set:
        found.before |= item.set;
        break;
      case Item::Kind::zero_width:
        break;
      case Item::Kind::any:
        found.before_is_any = true;
        break;
    }
  }
  // A set holding every byte says the same as `any`, which lets find_span skip the walk back.
  if (found.before.all()) found.before_is_any = true;
  return found;
}

}  // namespace orvane::text
