// The import scanners over any file content: the first byte picks the language (C, Python,
// JavaScript, Dart), the rest is the file. Every statement found lies on a line of the file
// and names a target; never a crash or undefined behaviour.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/import_scanners.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace scanners = orvane::import_scanners;
  if (size == 0) return 0;
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<scanners::ImportStatement> found;
  switch (data[0] % 4) {
    case 0:
      found = scanners::scan_c_includes(content);
      break;
    case 1:
      found = scanners::scan_python_imports(content);
      break;
    case 2:
      found = scanners::scan_javascript_imports(content);
      break;
    default:
      found = scanners::scan_dart_imports(content);
  }
  const auto lines = static_cast<int>(std::count(content.begin(), content.end(), '\n')) + 1;
  for (const auto& statement : found) {
    if (statement.line_number < 1 || statement.line_number > lines) std::abort();
  }
  return 0;
}
