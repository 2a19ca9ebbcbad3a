#include "host/mcp/json_text.hpp"

#include <gtest/gtest.h>

#include "models/json_values.hpp"

namespace orvane::mcp {
namespace {

using namespace std::string_view_literals;

std::string written(std::string_view text) {
  std::string out = "prefix:";
  append_json_string(out, text);
  return out.substr(7);
}

TEST(JsonText, WritesWhatTheGeneralSerializerWritesForValidText) {
  const std::vector<std::string> rows = {
      "",
      "plain text",
      "quote \" backslash \\ slash /",
      "line\nfeed\r\ntab\tback\bform\f",
      std::string("nul \0 unit \x1f del \x7f"sv),
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",  // UTF-8 kept as is
      std::string(5000, 'a') + "\"" + std::string(5000, '\n'),
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(Json(text).dump());
    EXPECT_EQ(written(text), Json(text).dump());
    EXPECT_EQ(Json::parse(written(text)), text);
  }
}

// Text is scanned in blocks: every character to escape is found at every offset in a block,
// next to bytes that need none (UTF-8 above 0x7f included).
TEST(JsonText, FindsEachEscapeWhereverItFallsInABlock) {
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text(40, 'x');
      text[at] = special;
      if (at + 1 < text.size()) text[at + 1] = '\x7f';
      text += "\xc3\xa9";
      SCOPED_TRACE(Json(text).dump());
      EXPECT_EQ(written(text), Json(text).dump());
    }
  }
}

TEST(JsonText, ReplacesIllFormedUtf8SoTheAnswerStaysValidJson) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"cut \xe2\x82", "cut \xef\xbf\xbd"},
      {"\xc0\xaf\"", "\xef\xbf\xbd\xef\xbf\xbd\""},  // overlong: each byte replaced
  };
  for (const auto& [bytes, expected] : rows) {
    SCOPED_TRACE(Json(expected).dump());
    EXPECT_EQ(Json::parse(written(bytes)), expected);
  }
}

}  // namespace
}  // namespace orvane::mcp
