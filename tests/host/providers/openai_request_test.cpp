#include "host/providers/openai_request.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvane::openai {
namespace {

TEST(StrictSchema, ClosesEveryObjectAndRequiresEveryPropertyAtEveryDepth) {
  const Json record = Json::parse(R"({
    "type": "object",
    "properties": {
      "summary": {"type": "string"},
      "line": {"type": ["integer", "null"]},
      "issues": {"type": "array", "items": {
        "type": "object",
        "properties": {"severity": {"type": "string", "enum": ["high", "low"]},
                       "note": {"anyOf": [{"type": "object", "properties": {"text": {"type": "string"}},
                                           "propertyOrdering": ["text"]},
                                          {"type": "null"}]}},
        "required": ["severity"],
        "propertyOrdering": ["severity", "note"]}}
    },
    "required": ["summary"],
    "propertyOrdering": ["summary", "line", "issues"]
  })");
  const Json expected = Json::parse(R"({
    "type": "object",
    "properties": {
      "summary": {"type": "string"},
      "line": {"type": ["integer", "null"]},
      "issues": {"type": "array", "items": {
        "type": "object",
        "properties": {"severity": {"type": "string", "enum": ["high", "low"]},
                       "note": {"anyOf": [{"type": "object", "properties": {"text": {"type": "string"}},
                                           "required": ["text"], "additionalProperties": false},
                                          {"type": "null"}]}},
        "required": ["severity", "note"],
        "additionalProperties": false}}
    },
    "required": ["summary", "line", "issues"],
    "additionalProperties": false
  })");
  EXPECT_EQ(strict_schema(record), expected);
  EXPECT_EQ(strict_schema(Json{{"type", "string"}}), Json({{"type", "string"}}));
}

TEST(RequestBody, OnlyTheStructuredCallAsksForAFormat) {
  const Json schema{{"type", "object"}, {"properties", Json{{"a", Json{{"type", "string"}}}}}};
  const Json messages = Json::array({Json{{"role", "user"}, {"content", "p"}}});
  EXPECT_EQ(build_request_body(CallKind::plain, "m", "p"),
            Json({{"model", "m"}, {"messages", messages}}));
  EXPECT_EQ(build_request_body(CallKind::thinking, "m", "p"),
            Json({{"model", "m"}, {"messages", messages}}));
  EXPECT_EQ(
      build_request_body(CallKind::structured, "m", "p", schema)["response_format"],
      Json({{"type", "json_schema"},
            {"json_schema",
             Json{{"name", "answer"}, {"schema", strict_schema(schema)}, {"strict", true}}}}));
}

TEST(ModelName, AnyNameTheServerListsButNoControlCharacters) {
  for (const std::string good : {"qwen3:8b", "library/llama3.1:8b-instruct-q4_K_M", "gpt-4o"})
    EXPECT_EQ(validated_model_name(good), good);
  for (const std::string& bad : {std::string(), std::string("a\nb"), std::string("a\x7f")})
    EXPECT_THROW(validated_model_name(bad), std::invalid_argument);
  EXPECT_EQ(chat_completions_target("/v1"), "/v1/chat/completions");
}

}  // namespace
}  // namespace orvane::openai
