/*
 * Builds the request paths and JSON bodies for Gemini. A model id is checked once by
 * validated_model_name and then spliced into a generateContent or countTokens target. Every body
 * starts from prompt_contents, so a token count and a generation send the same contents.
 */
#include "host/providers/gemini_request.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvane::gemini {

std::string validated_model_name(std::string_view model) {
  // Only one "models/" prefix is dropped, so "models/gemini-x" and "gemini-x" give the same id,
  // while "models/models/x" still fails on its slash.
  if (model.starts_with("models/")) model.remove_prefix(7);
  // The allowed set excludes '/', '?', '%' and ':', so the id cannot change the path or the
  // ":generateContent" suffix spliced after it.
  const bool valid = !model.empty() && std::all_of(model.begin(), model.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
  if (!valid)
    throw std::invalid_argument("model: \"" + std::string(model) +
                                "\" is not a Gemini model id (letters, digits, '.', '-', '_')");
  return std::string(model);
}

std::string generate_content_target(std::string_view path_prefix, std::string_view model) {
  return std::string(path_prefix) + "/v1beta/models/" + std::string(model) + ":generateContent";
}

std::string count_tokens_target(std::string_view path_prefix, std::string_view model) {
  return std::string(path_prefix) + "/v1beta/models/" + std::string(model) + ":countTokens";
}

Json prompt_contents(std::string_view prompt) {
  return Json::array(
      {Json{{"role", "user"}, {"parts", Json::array({Json{{"text", std::string(prompt)}}})}}});
}

Json build_count_tokens_body(std::string_view prompt) {
  return Json{{"contents", prompt_contents(prompt)}};
}

Json build_request_body(CallKind kind, std::string_view prompt, const Json& schema) {
  Json body = Json::object();
  body["contents"] = prompt_contents(prompt);
  // Each kind adds at most one of generationConfig or tools; plain and tools bodies carry only the
  // contents.
  switch (kind) {
    case CallKind::plain:
      break;
    case CallKind::thinking:
      // The level or budget is left to the model: their names differ between model families.
      body["generationConfig"] = Json{{"thinkingConfig", Json{{"includeThoughts", true}}}};
      break;
    case CallKind::structured:
      body["generationConfig"] =
          Json{{"responseMimeType", "application/json"}, {"responseJsonSchema", schema}};
      break;
    case CallKind::code_execution:
      body["tools"] = Json::array({Json{{"codeExecution", Json::object()}}});
      break;
    case CallKind::tools:
      break;  // a conversation's bodies are built by build_tool_request_body
  }
  return body;
}

}  // namespace orvane::gemini
