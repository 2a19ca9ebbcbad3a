#pragma once
// Reading chat-completions answers and error bodies of OpenAI-compatible servers. Pure.
//
// Messages are French and meant for the user; they never contain the request (so never the
// key). Servers differ in details: the reasoning comes as message.reasoning_content (llama.cpp,
// vLLM, DeepSeek), message.reasoning, or a leading <think>...</think> block of the content;
// error bodies are {"error": {"message", "type", "code"}}, {"error": "..."} or {"detail": ...}.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/providers/function_calling.hpp"
#include "host/providers/model_usage.hpp"
#include "host/providers/openai_request.hpp"
#include "host/providers/service_reply.hpp"
#include "models/json_values.hpp"

namespace orvane::openai {

// Who answers, as messages name it.
inline constexpr std::string_view kServiceName = "Le serveur compatible OpenAI";

struct ChatAnswer {
  std::string text;       // the first choice's content, without its <think> block
  std::string reasoning;  // the model's reasoning; may be empty
  std::string refusal;    // set when the model declined to answer
  std::string finish_reason;
  TokenUsage usage;  // the body's usage; zero when it had none
  bool usage_reported = false;
  Json message;                          // the first choice's message as received
  std::vector<FunctionCall> tool_calls;  // the functions the model asked to call
};

// A content's leading <think>...</think> block (after white space) and the rest: {reasoning,
// answer}, both trimmed. A block never closed is all reasoning. Without a block: {"", content}.
std::pair<std::string, std::string> split_think_block(std::string_view content);

// Throws AnswerError when the body is not a JSON answer or has no choice.
ChatAnswer parse_chat_answer(std::string_view body);

// Throws AnswerError (with the answer's usage) when `answer` has nothing `kind` can use: a
// refusal, no text, a structured answer cut by the length limit. A tools answer is usable when it
// calls a function.
void require_usable(const ChatAnswer& answer, CallKind kind);

// Token counts guessed from the lengths (about four bytes a token), marked as estimated; for
// servers that report no usage.
TokenUsage estimated_usage(std::string_view prompt, const ChatAnswer& answer);

// The JSON text of a structured answer, parsed; throws AnswerError when it is not JSON.
Json parse_structured_text(std::string_view text);

// A non-2xx answer: message, whether another attempt may help, refused credentials (401, 403),
// the Retry-After delay.
model_http::ServiceFailure parse_api_error(unsigned http_status, std::string_view reason,
                                           std::string_view body,
                                           std::string_view retry_after_header);

}  // namespace orvane::openai
