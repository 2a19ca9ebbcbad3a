/*
 * Turns a relative glob pattern into path segments (literal names, wildcard token lists, collapsed
 * "**" runs and a trailing-slash end marker) and matches one name against a wildcard's tokens.
 * Patterns and names are decoded by the same rule, well-formed UTF-8 to code points and any other
 * byte to a value of its own, so stray bytes compare consistently. Malformed patterns throw
 * std::invalid_argument; the walker reads segments() and may_repeat() and calls wildcard_matches
 * per listed name.
 */
#include <stdexcept>

#include "skills/glob_walker.hpp"
#include "text/utf8.hpp"

namespace orvane::glob {
namespace {

using Token = GlobPattern::Token;
using CharRange = GlobPattern::CharRange;

// One character of `bytes` at `position`: a well-formed UTF-8 sequence, or else a single byte
// (mapped as U+DC80..U+DCFF, the way file names with stray bytes are usually decoded).
char32_t next_character(std::string_view bytes, std::size_t& position) {
  const auto lead = static_cast<unsigned char>(bytes[position]);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  // The length comes from the lead byte alone; a stray continuation byte gets 2 and then fails
  // validation. The byte 0xFF claims 4, fails, and comes back as 0xDCFF with one position
  // consumed.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // Bounds are checked first so a sequence cut off at the end falls back to one byte.
  if (position + length <= bytes.size() && text::is_valid_utf8(bytes.substr(position, length))) {
    return text::next_code_point(bytes, position);
  }
  ++position;
  return 0xDC00 + lead;
}

std::u32string characters(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t position = 0;
  while (position < bytes.size()) out.push_back(next_character(bytes, position));
  return out;
}

std::string quoted(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes only when the text has a single quote and no double quote, so it's becomes
  // "it's"; the chosen quote and backslashes are escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == quote) {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      // Bytes 0x80 and above are copied unchanged, so UTF-8 text stays readable.
      out.push_back(c);
    }
  }
  out.push_back(quote);
  return out;
}

// The set of a bracket expression whose body is pattern[begin, end). Hyphens split the body
// into chunks, the first hyphen search starting after the first member (after "!" too), and
// each later one two characters past the previous hyphen; a hyphen between two chunks makes a
// range of their facing characters; a range whose bounds are reversed is dropped with them.
Token parse_set(const std::u32string& pattern, std::size_t begin, std::size_t end) {
  std::vector<std::u32string> chunks;
  const std::u32string body = pattern.substr(begin, end - begin);
  if (body.find(U'-') == std::u32string::npos) {
    chunks.push_back(body);
  } else {
    std::size_t chunk_start = 0;
    // Starting after the first member keeps a leading hyphen literal: "[-a]" is not split and
    // gives '-' and 'a'.
    std::size_t search = body[0] == U'!' ? 2 : 1;
    while (true) {
      const std::size_t hyphen =
          search < body.size() ? body.find(U'-', search) : std::u32string::npos;
      if (hyphen == std::u32string::npos) break;
      chunks.push_back(body.substr(chunk_start, hyphen - chunk_start));
      chunk_start = hyphen + 1;
      // A range's upper bound cannot start another range, so "a-c-e" splits into "a" and "c-e",
      // giving a..c, '-' and 'e'.
      search = hyphen + 3;
    }
    const std::u32string last = body.substr(chunk_start);
    if (!last.empty()) {
      chunks.push_back(last);
    } else {
      // A trailing hyphen is a member: "a-" becomes the single chunk "a-".
      chunks.back().push_back(U'-');
    }
    // Walked from the end so erasing chunk k keeps earlier indices valid; "az-ab" merges to "ab",
    // dropping z..a and both bounds.
    for (std::size_t k = chunks.size() - 1; k > 0; --k) {
      if (chunks[k - 1].empty() || chunks[k].empty()) continue;
      if (chunks[k - 1].back() > chunks[k].front()) {
        chunks[k - 1] = chunks[k - 1].substr(0, chunks[k - 1].size() - 1) + chunks[k].substr(1);
        chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
  }
  // Members in order; `joins_next` marks a hyphen that may form a range.
  struct Member {
    char32_t code_point;
    bool joins_next;
  };
  std::vector<Member> members;
  for (std::size_t m = 0; m < chunks.size(); ++m) {
    for (std::size_t c = 0; c < chunks[m].size(); ++c) {
      const bool last_of_chunk = c + 1 == chunks[m].size();
      members.push_back({chunks[m][c], last_of_chunk && m + 1 < chunks.size()});
    }
  }
  Token token{Token::Kind::set, 0, false, {}};
  std::size_t i = 0;
  if (!members.empty() && members[0].code_point == U'!') {
    token.negated = true;
    // A "!" that starts a range stays a member: only the marker itself is dropped.
    if (!members[0].joins_next) i = 1;
  }
  bool pending_hyphen = false;
  for (; i < members.size(); ++i) {
    // A joining hyphen that formed no range, because its lower neighbour was already a range's
    // upper bound or nothing follows, becomes a literal '-'.
    if (pending_hyphen) token.ranges.push_back({U'-', U'-'});
    pending_hyphen = false;
    if (members[i].joins_next && i + 1 < members.size()) {
      token.ranges.push_back({members[i].code_point, members[i + 1].code_point});
      pending_hyphen = members[i + 1].joins_next;
      ++i;
      continue;
    }
    token.ranges.push_back({members[i].code_point, members[i].code_point});
    if (members[i].joins_next) pending_hyphen = true;
  }
  if (pending_hyphen) token.ranges.push_back({U'-', U'-'});
  return token;
}

std::vector<Token> parse_wildcard(std::string_view segment) {
  const std::u32string pattern = characters(segment);
  std::vector<Token> tokens;
  std::size_t i = 0;
  const std::size_t n = pattern.size();
  while (i < n) {
    const char32_t c = pattern[i++];
    if (c == U'*') {
      if (tokens.empty() || tokens.back().kind != Token::Kind::star) {
        tokens.push_back({Token::Kind::star, 0, false, {}});
      }
    } else if (c == U'?') {
      tokens.push_back({Token::Kind::any_char, 0, false, {}});
    } else if (c == U'[') {
      std::size_t j = i;
      // A ']' right after "[" or "[!" belongs to the set, so "[]a]" matches ']' or 'a'.
      if (j < n && pattern[j] == U'!') ++j;
      if (j < n && pattern[j] == U']') ++j;
      while (j < n && pattern[j] != U']') ++j;
      // No closing bracket: '[' is a literal and scanning resumes after it, so "[ab" matches only
      // the name "[ab".
      if (j >= n) {
        tokens.push_back({Token::Kind::literal, U'[', false, {}});
      } else {
        tokens.push_back(parse_set(pattern, i, j));
        i = j + 1;
      }
    } else {
      tokens.push_back({Token::Kind::literal, c, false, {}});
    }
  }
  return tokens;
}

bool token_matches(const Token& token, char32_t c) {
  switch (token.kind) {
    case Token::Kind::literal:
      return token.code_point == c;
    case Token::Kind::any_char:
      return true;
    case Token::Kind::set: {
      bool inside = false;
      for (const auto& range : token.ranges) {
        if (c >= range.first && c <= range.last) {
          inside = true;
          break;
        }
      }
      // Membership is flipped by negation: "[!a-c]" matches 'd' but not 'b'.
      return inside != token.negated;
    }
    case Token::Kind::star:
      break;
  }
  return false;
}

bool is_wildcard(std::string_view segment) {
  // Checked on bytes; a part with none of these stays a literal compared by its text.
  return segment.find_first_of("*?[") != std::string_view::npos;
}

}  // namespace

GlobPattern::GlobPattern(std::string_view pattern) {
  if (pattern.empty()) throw std::invalid_argument("Unacceptable pattern: " + quoted(pattern));
  if (pattern.starts_with('/'))
    throw std::invalid_argument("Non-relative patterns are unsupported");
  std::size_t start = 0;
  std::size_t recursive_count = 0;
  // The empty part after a trailing '/' is visited too; empty parts and "." are skipped, so
  // "a//./b" gives segments a and b.
  while (start <= pattern.size()) {
    std::size_t end = pattern.find('/', start);
    if (end == std::string_view::npos) end = pattern.size();
    const std::string_view part = pattern.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    Segment segment{Segment::Kind::literal, std::string(part), {}};
    if (part == "**") {
      // "**/**" selects what one "**" does: a run of them is kept as one.
      if (!segments_.empty() && segments_.back().kind == Segment::Kind::recursive) continue;
      segment.kind = Segment::Kind::recursive;
      ++recursive_count;
    } else if (part.find("**") != std::string_view::npos) {
      // A "**" inside a part, such as "a**", is refused rather than read as two stars.
      throw std::invalid_argument("Invalid pattern: '**' can only be an entire path component");
    } else if (is_wildcard(part)) {
      segment.kind = Segment::Kind::wildcard;
      segment.tokens = parse_wildcard(part);
    }
    // The limit is checked before each push, so the end marker added afterwards can make the count
    // one more.
    if (segments_.size() == kMaxPatternSegments) {
      throw std::invalid_argument("Invalid pattern: more than " +
                                  std::to_string(kMaxPatternSegments) + " path components");
    }
    segments_.push_back(std::move(segment));
  }
  // Patterns made only of "." and slashes, such as "./", leave no segments.
  if (segments_.empty()) throw std::invalid_argument("Unacceptable pattern: " + quoted(pattern));
  // A trailing "/" asks for directories: the last segment then has a successor, which yields
  // the directory itself.
  if (pattern.ends_with('/')) segments_.push_back(Segment{Segment::Kind::end, {}, {}});
  // Only two or more "**" left after collapsing adjacent ones make the walker deduplicate paths
  // and (segment, directory) pairs.
  may_repeat_ = recursive_count > 1;
}

bool wildcard_matches(const std::vector<Token>& tokens, std::string_view name) {
  // Backtracking over the last star, on byte positions that advance one character at a time.
  std::size_t t = 0;
  std::size_t s = 0;
  std::size_t star_token = std::string::npos;
  // star_subject is where the star's span ends; each retry widens it by one character. "*b"
  // against "ab": 'a' fails against b, the star takes 'a', then 'b' matches.
  std::size_t star_subject = 0;
  while (s < name.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::Kind::star) {
      star_token = t++;
      star_subject = s;
      continue;
    }
    std::size_t next = s;
    const char32_t c = next_character(name, next);
    if (t < tokens.size() && token_matches(tokens[t], c)) {
      ++t;
      s = next;
    } else if (star_token != std::string::npos) {
      t = star_token + 1;
      next_character(name, star_subject);
      s = star_subject;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::Kind::star) ++t;
  return t == tokens.size();
}

}  // namespace orvane::glob
