#pragma once
// A model's answer without the Markdown fence models often wrap code or JSON in. Pure.

#include <string_view>

namespace orvane::text {

// `answer` trimmed; when it begins with a fence ("```", "```json"...), the lines between its
// first and last lines (empty when it has no line between them).
std::string_view without_code_fence(std::string_view answer);

}  // namespace orvane::text
