#pragma once
// The bodies and paths of generateContent requests, one per kind of model call. Pure.

#include <string>
#include <string_view>

#include "models/json_values.hpp"

namespace orvane::gemini {

inline constexpr std::string_view kDefaultBaseUrl = "https://generativelanguage.googleapis.com";

// `tools`: one request of a function-calling conversation (see gemini_function_calling.hpp).
enum class CallKind { plain, thinking, structured, code_execution, tools };

// The model id for the path: "gemini-x" or "models/gemini-x" give "gemini-x". Throws
// std::invalid_argument naming `model` when empty or when it holds anything but letters, digits,
// '.', '-' and '_' (it becomes part of the request path).
std::string validated_model_name(std::string_view model);

// "<prefix>/v1beta/models/<model>:generateContent". REQUIRES: a validated model name.
std::string generate_content_target(std::string_view path_prefix, std::string_view model);

// "<prefix>/v1beta/models/<model>:countTokens". REQUIRES: a validated model name.
std::string count_tokens_target(std::string_view path_prefix, std::string_view model);

// The contents of a one-turn call: the prompt as one user turn.
Json prompt_contents(std::string_view prompt);

// The body of a countTokens request for a one-turn call: {"contents": prompt_contents(prompt)},
// the same contents build_request_body sends (its generation settings are not counted).
Json build_count_tokens_body(std::string_view prompt);

// The JSON body: the prompt as one user turn, plus per kind thinkingConfig with
// includeThoughts, responseMimeType application/json with `schema` as responseJsonSchema, or the
// codeExecution tool. `schema` is read only for CallKind::structured.
Json build_request_body(CallKind kind, std::string_view prompt, const Json& schema = Json());

}  // namespace orvane::gemini
