#pragma once
// The chat-completions requests of the OpenAI-compatible provider, one per kind of model call.
// Pure.
//
// Every call is one user message; the servers that speak this protocol (OpenAI's, and local
// ones such as llama-server, Ollama, vLLM, LM Studio) answer at "<base>/chat/completions".

#include <string>
#include <string_view>
#include <vector>

#include "host/providers/function_calling.hpp"

#include "models/json_values.hpp"

namespace orvane::openai {

inline constexpr std::string_view kDefaultBaseUrl = "https://api.openai.com/v1";

// `tools`: one request of a function-calling conversation.
enum class CallKind { plain, thinking, structured, tools };

// The model name as the server knows it. Throws std::invalid_argument naming `model` when it is
// empty or holds a control character.
std::string validated_model_name(std::string_view model);

// "<prefix>/chat/completions".
std::string chat_completions_target(std::string_view path_prefix);

// `schema` as strict mode takes it: every object with properties lists them all in "required"
// and sets "additionalProperties": false (optional fields stay optional by being nullable), and
// the Gemini-only "propertyOrdering" is dropped; nested schemas ("properties", "items",
// "anyOf", "oneOf", "allOf", "$defs") alike. Anything else is kept as it is.
Json strict_schema(Json schema);

// {"model", "messages": [{"role": "user", "content": prompt}]}, plus for a structured call
// response_format in its nested form {"type": "json_schema", "json_schema": {"name", "schema",
// "strict": true}} (some servers ignore a flat "schema"), with strict_schema(schema). Reasoning
// needs no request field: a reasoning model sends it anyway. `schema` is read only for
// CallKind::structured.
Json build_request_body(CallKind kind, std::string_view model, std::string_view prompt,
                        const Json& schema = Json());

// One request of a function-calling conversation: {"model", "messages", "tools": [{"type":
// "function", "function": {"name", "description", "parameters"}}], "tool_choice": "auto", or
// "none" when no further call may be made}.
Json build_tool_request_body(std::string_view model, const Json& messages,
                             const std::vector<FunctionDeclaration>& functions, bool allow_calls);

}  // namespace orvane::openai
