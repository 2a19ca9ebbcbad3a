#include "host/providers/openai_request.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvane::openai {

std::string validated_model_name(std::string_view model) {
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

Json build_request_body(CallKind kind, std::string_view model, std::string_view prompt,
                        const Json& schema) {
  Json body = Json::object();
  body["model"] = std::string(model);
  body["messages"] = Json::array({Json{{"role", "user"}, {"content", std::string(prompt)}}});
  if (kind == CallKind::structured) {
    body["response_format"] =
        Json{{"type", "json_schema"},
             {"json_schema", Json{{"name", "answer"}, {"schema", schema}, {"strict", true}}}};
  }
  return body;
}

}  // namespace orvane::openai
