/*
 * Finds the first index at or after `from` that holds any of three given bytes, or npos if there
 * is none, including when `from` is past the end. With SSE2 it compares 16 bytes per step, and the
 * scalar loop handles the remaining tail or the whole text otherwise.
 */
#include "text/byte_search.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::text {

std::size_t find_any_of(std::string_view bytes, std::size_t from, char a, char b, char c) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i want_a = _mm_set1_epi8(a);
  const __m128i want_b = _mm_set1_epi8(b);
  const __m128i want_c = _mm_set1_epi8(c);
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, want_a), _mm_cmpeq_epi8(block, want_b)),
                     _mm_cmpeq_epi8(block, want_c));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    // movemask sets bit k when byte k of the block matched, so the lowest set bit is the first
    // hit. For example, mask 0b1000 gives i + 3.
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  for (; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == a || byte == b || byte == c) return i;
  }
  return std::string_view::npos;
}

}  // namespace orvane::text
