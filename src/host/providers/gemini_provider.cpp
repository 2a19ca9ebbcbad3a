/*
 * Implements AIProvider over the Gemini API. Each public call builds the request body for its
 * CallKind and goes through send, which adds the API key, sends through the shared HTTP client and
 * checks the parsed answer. read_failure turns an error response into the client's ServiceFailure,
 * using the status and the per-day quota to decide whether a retry may help. generate_with_tools
 * loops over send instead, carrying the growing conversation contents from one round to the next.
 */
#include "host/providers/gemini_provider.hpp"

#include <stdexcept>

#include "host/providers/function_call_runner.hpp"
#include "host/providers/gemini_function_calling.hpp"
#include "host/providers/http_connection.hpp"

namespace orvane {
namespace {

namespace asio = boost::asio;

}  // namespace

void gemini::require_api_key(std::string_view api_key) {
  if (api_key.empty())
    throw ModelAccessError(
        "Aucune clé d'API Gemini n'est configurée : donnez-la dans la configuration (ai_api_key)");
}

model_http::ServiceFailure gemini::read_failure(const model_http::HttpResponse& response) {
  const auto error =
      parse_api_error(response.status, response.reason, response.body, response.retry_after);
  return model_http::ServiceFailure{
      .message = error.message,
      .retryable = model_http::is_retryable_status(error.http_status, error.per_day_quota),
      .access_refused = error.access_refused,
      .retry_delay = error.retry_delay,
      .usage = error.usage};
}

GeminiProvider::GeminiProvider(GeminiSettings settings)
    : api_key_(settings.api_key),
      client_(model_http::client_settings("Gemini", gemini::kDefaultBaseUrl, settings)) {
  // target_ joins the client's parsed path prefix with the model name, so a prefix given in the
  // base URL comes before every request path.
  target_ = gemini::generate_content_target(client_.url().path_prefix,
                                            gemini::validated_model_name(settings.model));
}

GeminiProvider::~GeminiProvider() = default;

asio::awaitable<gemini::ModelAnswer> GeminiProvider::call(gemini::CallKind kind, std::string prompt,
                                                          Json schema) {
  co_return co_await send(kind, gemini::build_request_body(kind, prompt, schema), prompt);
}

asio::awaitable<gemini::ModelAnswer> GeminiProvider::send(gemini::CallKind kind, Json body,
                                                          std::string_view prompt) {
  // The key is checked on every send, so a missing key fails with ModelAccessError before any
  // request goes out.
  gemini::require_api_key(api_key_);
  const model_http::HttpRequest request{target_, {{"x-goog-api-key", api_key_}}, body.dump()};
  gemini::ModelAnswer answer;
  co_await client_.send(
      request,
      [&](const model_http::HttpResponse& response) {
        answer = gemini::parse_answer(response.body);
        try {
          gemini::require_usable(answer, kind);
        } catch (const gemini::AnswerError& error) {
          // The unusable answer was billed all the same.
          throw gemini::AnswerError(error.what(), answer.usage);
        }
        return answer.usage;
      },
      gemini::read_failure, prompt);
  co_return answer;
}

asio::awaitable<std::string> GeminiProvider::generate_content_with_retry(std::string prompt) {
  auto answer = co_await call(gemini::CallKind::plain, std::move(prompt), Json());
  co_return std::move(answer.text);
}

asio::awaitable<ThinkingAnswer> GeminiProvider::generate_with_thinking(std::string prompt) {
  auto answer = co_await call(gemini::CallKind::thinking, std::move(prompt), Json());
  co_return ThinkingAnswer{std::move(answer.text), std::move(answer.thoughts)};
}

asio::awaitable<Json> GeminiProvider::generate_structured(std::string prompt, Json schema) {
  const auto answer =
      co_await call(gemini::CallKind::structured, std::move(prompt), std::move(schema));
  try {
    co_return gemini::parse_structured_text(answer.text);
  } catch (const gemini::AnswerError& error) {
    throw gemini::AnswerError(client_.scrubbed(error.what()));
  }
}

asio::awaitable<Json> GeminiProvider::generate_with_code_execution(std::string prompt) {
  const auto answer = co_await call(gemini::CallKind::code_execution, std::move(prompt), Json());
  co_return gemini::code_execution_map(answer);
}

asio::awaitable<ToolAnswer> GeminiProvider::generate_with_tools(std::string prompt,
                                                                ToolSession session) {
  ToolAnswer result;
  Json contents = gemini::conversation_start(prompt);
  int calls_run = 0;
  for (;;) {
    // Calls are offered only while the limit leaves room and there are functions. With max_calls 0
    // or no functions, the first request already asks for text, so exactly one request is made.
    const bool allow_calls = calls_run < session.max_calls && !session.functions.empty();
    ++result.model_requests;
    gemini::ModelAnswer answer = co_await send(
        gemini::CallKind::tools,
        gemini::build_tool_request_body(contents, session.functions, allow_calls), prompt);
    if (answer.function_calls.empty() || !allow_calls) {
      // Calls made after they were turned off are not run: the text is the answer.
      gemini::require_usable(answer, gemini::CallKind::plain);
      result.text = std::move(answer.text);
      co_return result;
    }
    // The model's turn goes back unchanged, ahead of the responses to its calls.
    contents.push_back(std::move(answer.content));
    Json responses = Json::array();
    // Every call in the round gets a response, refused calls included. With max_calls 8 and ten
    // calls in the first round, eight run and two get the limit message; calls_run then reaches 8,
    // and the next request turns calls off.
    for (FunctionCall& call : answer.function_calls) {
      FunctionCallRecord record = run_function_call(std::move(call), session, calls_run);
      responses.push_back(gemini::function_response_part(record.call, record.response));
      result.calls.push_back(std::move(record));
    }
    contents.push_back({{"role", "user"}, {"parts", std::move(responses)}});
  }
}

}  // namespace orvane
