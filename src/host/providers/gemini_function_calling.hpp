#pragma once
// The request bodies of a function-calling conversation with Gemini. Pure.
//
// A conversation is a list of turns (`contents`): the prompt as the first user turn, then for
// each round the model's turn exactly as it came (its thought signatures must go back
// unchanged) and a user turn of functionResponse parts, one per call, in the order of the calls.
// Functions are declared with their JSON Schema as parametersJsonSchema; the calling mode is
// AUTO while calls are allowed and NONE once the model must answer in text.

#include <string_view>
#include <vector>

#include "host/providers/function_calling.hpp"
#include "models/json_values.hpp"

namespace orvane::gemini {

// The first turn of a conversation: [{"role": "user", "parts": [{"text": prompt}]}].
Json conversation_start(std::string_view prompt);

// The body of one request: `contents`, the functions offered, and the calling mode.
Json build_tool_request_body(const Json& contents,
                             const std::vector<FunctionDeclaration>& functions, bool allow_calls);

// A functionResponse part answering `call` with `response` (an object; any other value is sent
// as {"result": value}).
Json function_response_part(const FunctionCall& call, const Json& response);

}  // namespace orvane::gemini
