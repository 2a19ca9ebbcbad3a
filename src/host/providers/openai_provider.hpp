#pragma once
// OpenAIProvider: the model calls over the OpenAI chat-completions protocol, which OpenAI's own
// API and most local model servers (llama-server, Ollama, vLLM, LM Studio) speak.
//
// The key, when one is set, travels as "Authorization: Bearer" only and is scrubbed from every
// message; a local server usually needs none, OpenAI's endpoint (the default base URL) does.
// Time-out, retries, cancellation and usage counting are model_client.hpp's, shared with the
// other providers. Thinking returns the server's reasoning (reasoning_content, or a leading
// <think> block); structured output asks for a strict JSON schema and parses the answer, which
// the caller validates (servers that ignore schemas exist). Code execution is not part of the
// protocol: it fails at once, naming the provider, and sends nothing. Usage the server does not
// report is estimated from the lengths and counted as such (TokenUsage::estimated_answers).
//
// Errors: ModelAccessError for 401, 403 and a missing key on OpenAI's endpoint;
// std::runtime_error with a French message otherwise. Calls suspend on the caller's executor
// and may overlap; the provider must outlive its calls; use it from one thread (or a strand).

#include <memory>
#include <string>

#include "host/providers/ai_provider.hpp"
#include "host/providers/model_client.hpp"
#include "host/providers/openai_request.hpp"
#include "host/providers/openai_response.hpp"
#include "host/providers/provider_context.hpp"
#include "host/providers/retry_policy.hpp"

namespace orvane {

// base_url is the API root holding /chat/completions ("http://127.0.0.1:8080/v1"); empty for
// OpenAI's own endpoint.
using OpenAISettings = model_http::ServiceSettings;

class OpenAIProvider final : public AIProvider {
 public:
  // Throws std::invalid_argument naming the setting for an empty model name, an invalid base
  // URL, CA file or time-out. Connects to nothing.
  explicit OpenAIProvider(OpenAISettings settings);
  ~OpenAIProvider() override;

  boost::asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override;
  boost::asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override;
  boost::asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override;
  boost::asio::awaitable<Json> generate_with_code_execution(std::string prompt) override;
  // A function-calling conversation: the model's tool_calls are run and sent back as "tool"
  // messages, one request per round, each retried and counted like any other call.
  boost::asio::awaitable<ToolAnswer> generate_with_tools(std::string prompt,
                                                         ToolSession session) override;

 private:
  boost::asio::awaitable<openai::ChatAnswer> call(openai::CallKind kind, std::string prompt,
                                                  Json schema);
  // One request with `body`; `prompt` is what the call asked, for the run's usage ledger.
  boost::asio::awaitable<openai::ChatAnswer> send(openai::CallKind kind, Json body,
                                                  std::string_view prompt);

  std::string api_key_;
  bool key_required_;
  std::string model_;
  model_http::ModelClient client_;
  std::string target_;
};

}  // namespace orvane
