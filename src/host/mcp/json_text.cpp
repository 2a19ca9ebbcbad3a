#include "host/mcp/json_text.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/utf8.hpp"

namespace orvane::mcp {
namespace {

bool needs_escape(unsigned char byte) {
  return byte < 0x20 || byte == '"' || byte == '\\';
}

// How each byte that needs it is written: `"`, `\` and the control characters.
struct Escape {
  char text[6] = {};
  std::size_t size = 0;
};
constexpr std::array<Escape, '\\' + 1> kEscapes = [] {
  std::array<Escape, '\\' + 1> escapes{};
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t byte = 0; byte < 0x20; ++byte) {
    escapes[byte] = {{'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]}, 6};
  }
  const auto short_form = [&](char byte, char letter) {
    escapes[static_cast<std::size_t>(byte)] = {{'\\', letter}, 2};
  };
  short_form('"', '"');
  short_form('\\', '\\');
  short_form('\b', 'b');
  short_form('\f', 'f');
  short_form('\n', 'n');
  short_form('\r', 'r');
  short_form('\t', 't');
  return escapes;
}();

using Block = unsigned char __attribute__((vector_size(16)));
using BlockWords = std::uint64_t __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

// The lane of the first byte of the 16 at `bytes` that needs escaping, or kBlock when none
// does. Tested with one vector compare where the target has one: most of a source file needs
// no escape at all.
std::size_t first_escape_in_block(const char* bytes) {
  Block block;
  std::memcpy(&block, bytes, kBlock);
  const auto hits = (block < 0x20) | (block == '"') | (block == '\\');
  BlockWords words;
  std::memcpy(&words, &hits, kBlock);
  if ((words[0] | words[1]) == 0) return kBlock;
  if constexpr (std::endian::native == std::endian::little) {
    // A lane that needs escaping is all ones: the lowest set bit lies in the first one.
    return words[0] != 0 ? std::countr_zero(words[0]) / 8 : 8 + std::countr_zero(words[1]) / 8;
  }
  for (std::size_t lane = 0; lane < kBlock; ++lane) {
    if (needs_escape(static_cast<unsigned char>(bytes[lane]))) return lane;
  }
  return kBlock;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!text::is_valid_utf8(text)) {
    append_json_string(out, text::repair_utf8(text, text::InvalidUtf8::replace));
    return;
  }
  out.reserve(out.size() + text.size() + text.size() / 8 + 2);
  // Written through a buffer on the stack: a block of 16 bytes is copied whole and the write
  // position then moves past its bytes that need no escape, so a text is copied in blocks
  // whether or not it holds escapes. `kRoom` keeps room for one block and one escape.
  constexpr std::size_t kRoom = kBlock + sizeof(Escape::text);
  std::array<char, 4096> buffer;
  char* at = buffer.data();
  const auto make_room = [&] {
    if (static_cast<std::size_t>(buffer.data() + buffer.size() - at) >= kRoom) return;
    out.append(buffer.data(), static_cast<std::size_t>(at - buffer.data()));
    at = buffer.data();
  };
  const auto put_escape = [&](unsigned char byte) {
    const Escape& escape = kEscapes[byte];
    std::memcpy(at, escape.text, sizeof escape.text);
    at += escape.size;
  };
  *at++ = '"';
  std::size_t next = 0;
  while (next + kBlock <= text.size()) {
    make_room();
    std::memcpy(at, text.data() + next, kBlock);
    const std::size_t clean = first_escape_in_block(text.data() + next);
    at += clean;
    next += clean;
    if (clean < kBlock) put_escape(static_cast<unsigned char>(text[next++]));
  }
  for (; next < text.size(); ++next) {
    make_room();
    const auto byte = static_cast<unsigned char>(text[next]);
    if (needs_escape(byte)) {
      put_escape(byte);
    } else {
      *at++ = static_cast<char>(byte);
    }
  }
  make_room();
  *at++ = '"';
  out.append(buffer.data(), static_cast<std::size_t>(at - buffer.data()));
}

}  // namespace orvane::mcp
