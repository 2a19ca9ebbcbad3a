/*
 * Trims the answer and, when it opens with three backticks, drops its first and last lines; with
 * one line break or none it gives an empty view.
 */
#include "text/code_fence.hpp"

#include "text/unicode.hpp"

namespace orvane::text {

std::string_view without_code_fence(std::string_view answer) {
  const std::string_view code = trim(answer);
  if (!code.starts_with("```")) return code;
  const std::size_t first_break = code.find('\n');
  const std::size_t last_break = code.rfind('\n');
  if (first_break == std::string_view::npos || first_break == last_break) return {};
  return code.substr(first_break + 1, last_break - first_break - 1);
}

}  // namespace orvane::text
