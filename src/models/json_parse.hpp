#pragma once
// Reading JSON that comes from outside (a protocol client, a model's server) with a bound on its
// nesting. The reader itself nests without limit, but copying, comparing and writing a value
// recurse once per level, so a few hundred kilobytes of "[" would overflow the stack wherever
// such a value is later copied. Pure and thread-safe.

#include <string_view>

#include "models/json_values.hpp"

namespace orvane {

// Far beyond any message or answer this program reads, far below what the stack holds.
inline constexpr int kMaxJsonDepth = 512;

// The value of `text`. Throws Json::parse_error when it is not JSON or nests deeper than
// `max_depth` arrays and objects.
Json parse_json(std::string_view text, int max_depth = kMaxJsonDepth);

// The value of `text`, or a discarded value (is_discarded()) where parse_json would throw.
Json parse_json_or_discard(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace orvane
