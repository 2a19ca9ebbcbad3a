/*
 * Builds FakeGeminiServer replies in the OpenAI chat-completion body shape and reads the prompt
 * back out of a recorded request, so that the same scripted server can stand in for an
 * OpenAI-compatible model server.
 */
#include "support/fake_openai_replies.hpp"

namespace orvane::testing {

ScriptedReply chat_reply(std::string content, Json message_extra, Json usage,
                         std::string finish_reason) {
  Json message{{"role", "assistant"}, {"content", std::move(content)}};
  // The extra keys are assigned after role and content, so an extra "role" or "content" key
  // overwrites the default one.
  for (auto& [key, value] : message_extra.items()) message[key] = value;
  Json body{{"id", "chatcmpl-fake"},
            {"object", "chat.completion"},
            {"model", "fake"},
            {"choices", Json::array({Json{{"index", 0},
                                          {"message", std::move(message)},
                                          {"finish_reason", std::move(finish_reason)}}})}};
  // A null usage leaves the "usage" key out of the body rather than writing it as null.
  if (!usage.is_null()) body["usage"] = std::move(usage);
  return ScriptedReply{.status = 200, .body = body.dump()};
}

ScriptedReply chat_error_reply(unsigned status, std::string message, std::string type) {
  Json body{{"error", Json{{"message", std::move(message)}, {"type", type}, {"code", nullptr}}}};
  return ScriptedReply{.status = status, .body = body.dump()};
}

std::string chat_prompt(const RecordedRequest& request) {
  // Only the first message is read, so in a request that begins with a system message this returns
  // the system text, not the user's prompt.
  return request.json().at("messages").at(0).at("content").get<std::string>();
}

}  // namespace orvane::testing
