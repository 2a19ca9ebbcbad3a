/*
 * Builds the whole line before one write and flush, using standard output when the sink is null.
 */
#include "core/warnings.hpp"

#include <iostream>
#include <string>

namespace orvane::warnings {

void print(const Sink& sink, std::string_view text) {
  std::string line = "⚠️  ";
  line += text;
  line += '\n';
  std::ostream& out = sink ? *sink : std::cout;
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
}

}  // namespace orvane::warnings
