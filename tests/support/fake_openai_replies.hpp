#pragma once
// Replies in the OpenAI chat-completions form, for FakeGeminiServer (which answers any HTTP
// client): it then stands in for an OpenAI-compatible model server.

#include <string>

#include "models/json_values.hpp"
#include "support/fake_gemini_server.hpp"

namespace orvane::testing {

// A 200 chat completion whose first choice's message is {"role": "assistant", "content"} plus
// `message_extra`'s keys, with `usage` (none when null) and `finish_reason`.
ScriptedReply chat_reply(std::string content, Json message_extra = Json::object(),
                         Json usage = Json{{"prompt_tokens", 7},
                                           {"completion_tokens", 5},
                                           {"total_tokens", 12}},
                         std::string finish_reason = "stop");

// An error reply in OpenAI's form: {"error": {"message", "type", "code"}}.
ScriptedReply chat_error_reply(unsigned status, std::string message,
                               std::string type = "server_error");

// The content of the first message of a recorded chat request.
std::string chat_prompt(const RecordedRequest& request);

}  // namespace orvane::testing
