/*
 * Tests the nesting bound of parse_json and parse_json_or_discard. Documents nested up to
 * kMaxJsonDepth levels are read. Anything deeper is refused: parse_json throws Json::parse_error
 * and parse_json_or_discard returns a discarded value.
 */
#include "models/json_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// For example, nested_arrays(3) is "[[[]]]" and nested_objects(2) is {"a":{"a":1}}.
std::string nested_arrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string nested_objects(int depth) {
  std::string text;
  for (int level = 0; level < depth; ++level) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

TEST(ParseJson, NestingUpToTheBoundIsReadAndPastItRefused) {
  struct Row {
    std::string name;
    std::string text;
    bool read;
  };
  const Row rows[] = {
      {"arrays at the bound", nested_arrays(kMaxJsonDepth), true},
      {"objects at the bound", nested_objects(kMaxJsonDepth), true},
      {"arrays one past", nested_arrays(kMaxJsonDepth + 1), false},
      {"objects one past", nested_objects(kMaxJsonDepth + 1), false},
      // Deep enough to overflow the stack when copied, had it been read.
      {"a million arrays", nested_arrays(1'000'000), false},
      {"not JSON", "[1,", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(!parse_json_or_discard(row.text).is_discarded(), row.read);
    if (row.read) {
      const Json copy = parse_json(row.text);  // a copy recurses once per level
      // Comparing the copy with a fresh parse exercises both copying and equality at full depth.
      EXPECT_EQ(copy, parse_json(row.text));
    } else {
      EXPECT_THROW(parse_json(row.text), Json::parse_error);
    }
  }
}

TEST(ParseJson, TheRefusalSaysWhy) {
  try {
    // The second argument sets the bound. [[[1]]] is three levels deep, so a bound of 2 refuses
    // it, and the message names the bound.
    parse_json("[[[1]]]", 2);
    ADD_FAILURE() << "accepted";
  } catch (const Json::parse_error& error) {
    EXPECT_NE(std::string(error.what()).find("nested deeper than 2 levels"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvane
