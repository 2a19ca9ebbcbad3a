#pragma once
// AIProvider: the one way the agent, the code generator and the tests reach a model.
//
// Every call is a coroutine on the caller's executor; it suspends while the model works and
// throws on failure (after the provider's own retries) with a plain message a user can act on.
// A cancelled call propagates the cancellation. Implementations must allow several calls in
// flight at once on one provider.

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <stdexcept>
#include <string>

#include "host/providers/function_calling.hpp"
#include "models/json_values.hpp"

namespace orvane {

// The service refused the credentials (no key, a wrong key, no permission): every other call
// would fail the same way, so a run stops at the first one.
class ModelAccessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the caller can use a structured answer: returns when it can, throws (a
// ValidationError, say) when it cannot.
using AnswerCheck = std::function<void(const Json& answer)>;

struct ThinkingAnswer {
  std::string answer;
  // The model's reasoning; may be empty.
  std::string reasoning;
};

class AIProvider {
 public:
  virtual ~AIProvider() = default;

  // Plain generation: the answer's text.
  virtual boost::asio::awaitable<std::string> generate_content_with_retry(std::string prompt) = 0;

  // Generation with the model's reasoning returned beside the answer.
  virtual boost::asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) = 0;

  // Structured output: the model is held to `schema` (a JSON schema); the parsed JSON answer.
  virtual boost::asio::awaitable<Json> generate_structured(std::string prompt, Json schema) = 0;

  // Structured output that `check` accepts: the answer returned is the last one `check` returned
  // for, and what `check` throws propagates. Layers that keep answers keep only accepted ones,
  // so an answer refused once is asked for again, never replayed. By default: the structured
  // call, then the check.
  virtual boost::asio::awaitable<Json> generate_structured_checked(std::string prompt, Json schema,
                                                                   AnswerCheck check) {
    Json answer = co_await generate_structured(std::move(prompt), std::move(schema));
    check(answer);
    co_return answer;
  }

  // Generation with code execution: an object with "text", "executable_code", "code_output"
  // (and "error" when the model's code failed).
  virtual boost::asio::awaitable<Json> generate_with_code_execution(std::string prompt) = 0;

  // Generation during which the model may call the functions of `session` (see
  // function_calling.hpp): its final text answer and the calls it made. A provider without
  // function calling answers as a plain generation, with no calls.
  virtual boost::asio::awaitable<ToolAnswer> generate_with_tools(std::string prompt,
                                                                 ToolSession session) {
    static_cast<void>(session);
    ToolAnswer answer;
    answer.text = co_await generate_content_with_retry(std::move(prompt));
    answer.model_requests = 1;
    co_return answer;
  }
};

}  // namespace orvane
