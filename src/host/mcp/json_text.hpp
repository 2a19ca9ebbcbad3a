#pragma once
// Writing a text as a JSON string quickly: the answers to tool calls carry whole files, and the
// general serializer spends most of a call's time re-checking each byte of them.
//
// The output is the same JSON a general serializer gives for the text (UTF-8 kept as is, `"`
// `\` and control characters escaped); ill-formed UTF-8 is written with each bad sequence
// replaced by U+FFFD, so the answer stays valid JSON. Pure and thread-safe.

#include <string>
#include <string_view>

namespace orvane::mcp {

// Appends `text` to `out` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace orvane::mcp
