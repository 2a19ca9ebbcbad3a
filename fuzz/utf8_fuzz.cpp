// UTF-8 repair: whatever the bytes, the repaired text is well-formed, and repairing it again
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace text = orvane::text;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto mode : {text::InvalidUtf8::drop, text::InvalidUtf8::replace}) {
    const std::string repaired = text::repair_utf8(bytes, mode);
    if (!text::is_valid_utf8(repaired)) std::abort();
    if (text::repair_utf8(repaired, mode) != repaired) std::abort();
    const std::string decoded = text::decode_text(bytes, mode);
    if (!text::is_valid_utf8(decoded)) std::abort();
  }
  return 0;
}
