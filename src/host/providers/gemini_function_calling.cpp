/*
 * Builds the JSON bodies of a Gemini function-calling conversation. The provider grows the
 * contents array between requests and hands the whole array back each round, so these functions
 * keep no state of their own.
 */
#include "host/providers/gemini_function_calling.hpp"

#include "host/providers/gemini_request.hpp"

namespace orvane::gemini {

Json conversation_start(std::string_view prompt) {
  return prompt_contents(prompt);
}

Json build_tool_request_body(const Json& contents,
                             const std::vector<FunctionDeclaration>& functions, bool allow_calls) {
  Json declarations = Json::array();
  for (const FunctionDeclaration& function : functions) {
    declarations.push_back({{"name", function.name},
                            {"description", function.description},
                            {"parametersJsonSchema", function.parameters}});
  }
  Json body = Json::object();
  body["contents"] = contents;
  body["tools"] = Json::array({Json{{"functionDeclarations", std::move(declarations)}}});
  // The declarations are sent even when calls are off; the mode NONE is what asks the model for a
  // text answer.
  body["toolConfig"] = {{"functionCallingConfig", {{"mode", allow_calls ? "AUTO" : "NONE"}}}};
  return body;
}

Json function_response_part(const FunctionCall& call, const Json& response) {
  Json answer = {{"name", call.name},
                 {"response", response.is_object() ? response : Json{{"result", response}}}};
  // The id is echoed only when the service gave one, since FunctionCall leaves it empty otherwise.
  if (!call.id.empty()) answer["id"] = call.id;
  return {{"functionResponse", std::move(answer)}};
}

}  // namespace orvane::gemini
