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

// Bytes gathered in a buffer and appended to the string a block at a time, so that a text with
// many escapes is not appended to in thousands of small pieces.
class BlockWriter {
 public:
  explicit BlockWriter(std::string& out) : out_(out) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  void put(const char* bytes, std::size_t count) {
    if (count > buffer_.size() - used_) {
      out_.append(buffer_.data(), used_);
      used_ = 0;
      if (count > buffer_.size()) {
        out_.append(bytes, count);
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, bytes, count);
    used_ += count;
  }
  // Appends what is still in the buffer.
  void finish() {
    out_.append(buffer_.data(), used_);
    used_ = 0;
  }

 private:
  std::string& out_;
  std::array<char, 4096> buffer_;
  std::size_t used_ = 0;
};

// The position of the first byte at or after `from` that needs escaping, or text.size().
// Sixteen bytes are tested at once (one vector compare where the target has one), since most
// of a source file needs no escape at all.
std::size_t next_escape(std::string_view text, std::size_t from) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
  constexpr std::size_t kWidth = sizeof(Bytes);
  while (from + kWidth <= text.size()) {
    Bytes block;
    std::memcpy(&block, text.data() + from, kWidth);
    const auto hits = (block < 0x20) | (block == '"') | (block == '\\');
    Words words;
    std::memcpy(&words, &hits, kWidth);
    if ((words[0] | words[1]) != 0) {
      if constexpr (std::endian::native != std::endian::little) break;
      // Each lane that needs escaping is all ones: the lowest set bit is in the first one.
      const std::size_t lane =
          words[0] != 0 ? std::countr_zero(words[0]) / 8 : 8 + std::countr_zero(words[1]) / 8;
      return from + lane;
    }
    from += kWidth;
  }
  for (; from < text.size(); ++from) {
    if (needs_escape(static_cast<unsigned char>(text[from]))) return from;
  }
  return text.size();
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!text::is_valid_utf8(text)) {
    append_json_string(out, text::repair_utf8(text, text::InvalidUtf8::replace));
    return;
  }
  out.reserve(out.size() + text.size() + text.size() / 8 + 2);
  BlockWriter writer(out);
  writer.put("\"", 1);
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, i + 1)) {
    writer.put(text.data() + run, i - run);
    const Escape& escape = kEscapes[static_cast<unsigned char>(text[i])];
    writer.put(escape.text, escape.size);
    run = i + 1;
  }
  writer.put(text.data() + run, text.size() - run);
  writer.put("\"", 1);
  writer.finish();
}

}  // namespace orvane::mcp
