/*
 * Builds the JSON bodies for chat-completions requests and validates the model name, using only
 * pure functions with no shared state. strict_schema rewrites a schema recursively, and
 * build_request_body embeds the result for structured calls; build_tool_request_body wraps each
 * function declaration in the protocol's tool form.
 */
#include "host/providers/openai_request.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvane::openai {

std::string validated_model_name(std::string_view model) {
  // Bytes below 0x20 and 0x7f are refused; thanks to the unsigned cast, UTF-8 bytes of 0x80 and
  // above pass.
  const bool valid = !model.empty() && std::none_of(model.begin(), model.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (!valid)
    throw std::invalid_argument("model: \"" + std::string(model) +
                                "\" is not a model name (give the name the server lists)");
  return std::string(model);
}

std::string chat_completions_target(std::string_view path_prefix) {
  return std::string(path_prefix) + "/chat/completions";
}

Json strict_schema(Json schema) {
  // Arrays, such as the list under anyOf, have each element rewritten.
  if (schema.is_array()) {
    for (auto& item : schema) item = strict_schema(std::move(item));
    return schema;
  }
  if (!schema.is_object()) return schema;
  schema.erase("propertyOrdering");
  for (const char* key : {"items", "anyOf", "oneOf", "allOf"}) {
    if (const auto found = schema.find(key); found != schema.end())
      *found = strict_schema(std::move(*found));
  }
  // These map names to schemas, so each value is rewritten, not the map itself.
  for (const char* key : {"properties", "$defs"}) {
    const auto found = schema.find(key);
    if (found == schema.end() || !found->is_object()) continue;
    for (auto& [name, nested] : found->items()) nested = strict_schema(std::move(nested));
  }
  // Properties {a, b} produce required ["a", "b"] and additionalProperties false, replacing any
  // existing "required" list.
  if (const auto properties = schema.find("properties");
      properties != schema.end() && properties->is_object()) {
    Json required = Json::array();
    for (const auto& [name, nested] : properties->items()) required.push_back(name);
    schema["required"] = std::move(required);
    schema["additionalProperties"] = false;
  }
  return schema;
}

Json build_request_body(CallKind kind, std::string_view model, std::string_view prompt,
                        const Json& schema) {
  Json body = Json::object();
  body["model"] = std::string(model);
  body["messages"] = Json::array({Json{{"role", "user"}, {"content", std::string(prompt)}}});
  if (kind == CallKind::structured) {
    body["response_format"] =
        Json{{"type", "json_schema"},
             {"json_schema",
              Json{{"name", "answer"}, {"schema", strict_schema(schema)}, {"strict", true}}}};
  }
  return body;
}

Json build_tool_request_body(std::string_view model, const Json& messages,
                             const std::vector<FunctionDeclaration>& functions, bool allow_calls) {
  Json tools = Json::array();
  for (const FunctionDeclaration& function : functions) {
    tools.push_back({{"type", "function"},
                     {"function",
                      {{"name", function.name},
                       {"description", function.description},
                       {"parameters", function.parameters}}}});
  }
  // The tools are listed even when calls are off; only tool_choice changes.
  return {{"model", std::string(model)},
          {"messages", messages},
          {"tools", std::move(tools)},
          {"tool_choice", allow_calls ? "auto" : "none"}};
}

}  // namespace orvane::openai
