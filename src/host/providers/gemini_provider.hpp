#pragma once
// GeminiProvider: the four model calls over Gemini's REST API (v1beta generateContent).
//
// The key travels in the x-goog-api-key header only and is scrubbed from every message (keys
// shorter than 6 characters excepted). Time-out, retries, cancellation and usage counting are
// model_client.hpp's. A missing key, 401, 403 and a key the
// service calls invalid or expired throw ModelAccessError. Other failures are std::runtime_error
// with a French message: the HTTP status with Gemini's status and message, a blocked prompt, an
// answer stopped with no text, a malformed body. Cancellation closes the connection and
// propagates as boost::system::system_error(operation_aborted).
//
// Calls suspend on the caller's executor and may overlap (see http_connection.hpp). The
// provider must outlive its calls; use it from one thread (or a strand). With a context, every
// request is counted in its usage ledger with the tokens the service reported, retried and
// failed attempts included, and each call once when it ends.

#include <memory>
#include <string>

#include "host/providers/ai_provider.hpp"
#include "host/providers/gemini_request.hpp"
#include "host/providers/gemini_response.hpp"
#include "host/providers/model_client.hpp"
#include "host/providers/provider_context.hpp"
#include "host/providers/retry_policy.hpp"

namespace orvane {

// Empty base_url: Gemini's own endpoint.
using GeminiSettings = model_http::ServiceSettings;

namespace gemini {
// Throws ModelAccessError saying that no key is configured when `api_key` is empty.
void require_api_key(std::string_view api_key);
// What a non-2xx answer of Gemini means for the call that got it (see model_client.hpp).
model_http::ServiceFailure read_failure(const model_http::HttpResponse& response);
}  // namespace gemini

class GeminiProvider final : public AIProvider {
 public:
  // Throws std::invalid_argument naming the setting for an invalid model id, base URL, CA file
  // or a time-out that is not a positive number. An empty key is accepted here; every call then
  // fails saying that no key is configured. Connects to nothing.
  explicit GeminiProvider(GeminiSettings settings);
  ~GeminiProvider() override;

  boost::asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override;
  boost::asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override;
  boost::asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override;
  boost::asio::awaitable<Json> generate_with_code_execution(std::string prompt) override;
  // A function-calling conversation: one request per round, each retried and counted like any
  // other call, within one `timeout_seconds` per request.
  boost::asio::awaitable<ToolAnswer> generate_with_tools(std::string prompt,
                                                         ToolSession session) override;

 private:
  boost::asio::awaitable<gemini::ModelAnswer> call(gemini::CallKind kind, std::string prompt,
                                                   Json schema);
  // One request with `body`; `prompt` is what the call asked, for the run's usage ledger.
  boost::asio::awaitable<gemini::ModelAnswer> send(gemini::CallKind kind, Json body,
                                                   std::string_view prompt);

  std::string api_key_;
  model_http::ModelClient client_;
  std::string target_;
};

}  // namespace orvane
