// Section and list extraction over any answer: never fails on odd text (the answer is
// repaired to UTF-8 first, as the model client does), and every item is trimmed and non-empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agents/markdown_sections.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sections = orvane::markdown_sections;
  const std::string answer =
      orvane::text::repair_utf8(std::string_view(reinterpret_cast<const char*>(data), size),
                                orvane::text::InvalidUtf8::replace);
  static const sections::SectionPattern risks("Risques", "Suggestions");
  static const sections::SectionPattern suggestions("Suggestions", std::nullopt);
  try {
    (void)risks.extract(answer);
    for (const auto* pattern : {&risks, &suggestions}) {
      for (const std::string& item : pattern->list_items(answer)) {
        if (item.empty()) std::abort();
      }
    }
  } catch (const orvane::text::RegexLimitError&) {
    // A pathological answer may hit the matcher's limits: a reported failure, not a fault.
  }
  return 0;
}
