/*
 * Counts prompt tokens by posting the contents of a one-turn call to countTokens. The request goes
 * through a ModelClient built from the provider's settings but with records_usage turned off, and
 * the key is sent in the x-goog-api-key header.
 */
#include "host/providers/gemini_token_counter.hpp"

#include "host/providers/gemini_request.hpp"
#include "host/providers/gemini_response.hpp"

namespace orvane {
namespace {

namespace asio = boost::asio;

model_http::ClientSettings counter_settings(GeminiSettings& settings) {
  auto client = model_http::client_settings("Gemini", gemini::kDefaultBaseUrl, settings);
  client.records_usage = false;
  return client;
}

}  // namespace

GeminiTokenCounter::GeminiTokenCounter(GeminiSettings settings)
    : api_key_(settings.api_key), client_(counter_settings(settings)) {
  target_ = gemini::count_tokens_target(client_.url().path_prefix,
                                        gemini::validated_model_name(settings.model));
}

asio::awaitable<std::int64_t> GeminiTokenCounter::count_prompt_tokens(std::string prompt) {
  // Checked on each call, so an empty key passes the constructor and fails at the first count
  // instead.
  gemini::require_api_key(api_key_);
  const model_http::HttpRequest request{
      target_, {{"x-goog-api-key", api_key_}}, gemini::build_count_tokens_body(prompt).dump()};
  std::int64_t tokens = 0;
  // The lambda fills `tokens` from the answer body and returns zero usage. Failing answers are
  // read by gemini::read_failure, and `prompt` goes along as the text the call asked.
  co_await client_.send(
      request,
      [&](const model_http::HttpResponse& response) {
        tokens = gemini::parse_token_count(response.body);
        return TokenUsage{};  // a count is not billed
      },
      gemini::read_failure, prompt);
  co_return tokens;
}

}  // namespace orvane
