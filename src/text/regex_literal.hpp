#pragma once
// A literal that every match of a pattern contains, found by reading the pattern's top-level
// sequence of items, so that a search can look for the literal with a vectorised byte search
// and try the pattern only where a match can start.
//
// The analysis is conservative: any construct it does not understand (top-level alternation,
// inline options, verbs, non-ASCII text, \G, \K and most other escapes) gives no value, and a
// group counts as able to consume any byte. Pure function; thread-safe.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::text {

struct RequiredLiteral {
  // Bytes every match contains, in this order and adjacent (ASCII, case as written).
  std::string literal;
  // Every byte the items before the literal may consume. A match starting at `s` with its
  // literal at `q` only has bytes of this set in [s, q). Bytes 0x80 and above are always in
  // it, so a byte outside it is ASCII and the position after it a character boundary.
  std::bitset<256> before;
  // Whether the items before the literal may consume any byte (then `before` says nothing).
  bool before_is_any = false;
};

// The longest literal run of `pattern` compiled case-sensitively (the earliest among equals),
// or no value.
std::optional<RequiredLiteral> required_literal(std::string_view pattern);

}  // namespace orvane::text
