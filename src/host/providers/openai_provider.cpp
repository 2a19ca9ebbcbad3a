/*
 * Sends OpenAI-compatible chat-completions calls through a ModelClient. call() builds the body for
 * one kind of call; send() adds the headers and hands the client two callbacks, one that reads a
 * 2xx answer into a ChatAnswer and one that reads an error status. Each public method maps to one
 * kind on that path, except that generate_with_tools repeats send() over a growing message list
 * and runs the model's tool calls between rounds. A missing required key fails before any request
 * is made.
 */
#include "host/providers/openai_provider.hpp"

#include <stdexcept>

#include "host/providers/function_call_runner.hpp"
#include "host/providers/http_connection.hpp"

namespace orvane {
namespace {

namespace asio = boost::asio;

}  // namespace

// Members initialise in declaration order, so target_ can read client_.url() after client_ has
// parsed the base URL; an empty base_url means OpenAI's endpoint, the only case where a key is
// required.
OpenAIProvider::OpenAIProvider(OpenAISettings settings)
    : api_key_(settings.api_key),
      key_required_(settings.base_url.empty()),
      model_(openai::validated_model_name(settings.model)),
      client_(model_http::client_settings(std::string(openai::kServiceName),
                                          openai::kDefaultBaseUrl, settings)),
      target_(openai::chat_completions_target(client_.url().path_prefix)) {}

OpenAIProvider::~OpenAIProvider() = default;

asio::awaitable<openai::ChatAnswer> OpenAIProvider::call(openai::CallKind kind, std::string prompt,
                                                         Json schema) {
  co_return co_await send(kind, openai::build_request_body(kind, model_, prompt, schema), prompt);
}

asio::awaitable<openai::ChatAnswer> OpenAIProvider::send(openai::CallKind kind, Json body,
                                                         std::string_view prompt) {
  // This fails before client_.send(), so no request is made and nothing reaches the usage ledger.
  if (api_key_.empty() && key_required_)
    throw ModelAccessError(
        "Aucune clé d'API n'est configurée pour le fournisseur openai : définissez "
        "OPENAI_API_KEY, ou donnez l'adresse d'un serveur local (base_url)");
  model_http::HttpRequest request{target_, {{"Accept", "application/json"}}, body.dump()};
  if (!api_key_.empty()) request.headers.emplace_back("Authorization", "Bearer " + api_key_);
  openai::ChatAnswer answer;
  // The accept lambda writes into `answer` by reference; it lives in this coroutine's frame, which
  // persists across the co_await.
  co_await client_.send(
      std::move(request),
      [&](const model_http::HttpResponse& response) {
        answer = openai::parse_chat_answer(response.body);
        // Without reported usage, tokens are estimated from the prompt and answer so that the
        // ledger still counts the answer.
        if (!answer.usage_reported) answer.usage = openai::estimated_usage(prompt, answer);
        // Runs after usage is filled in; the usage returned is what the client records for this
        // attempt.
        openai::require_usable(answer, kind);
        return answer.usage;
      },
      [](const model_http::HttpResponse& response) {
        return openai::parse_api_error(response.status, response.reason, response.body,
                                       response.retry_after);
      },
      prompt);
  co_return answer;
}

asio::awaitable<std::string> OpenAIProvider::generate_content_with_retry(std::string prompt) {
  auto answer = co_await call(openai::CallKind::plain, std::move(prompt), Json());
  co_return std::move(answer.text);
}

asio::awaitable<ThinkingAnswer> OpenAIProvider::generate_with_thinking(std::string prompt) {
  auto answer = co_await call(openai::CallKind::thinking, std::move(prompt), Json());
  co_return ThinkingAnswer{std::move(answer.text), std::move(answer.reasoning)};
}

asio::awaitable<Json> OpenAIProvider::generate_structured(std::string prompt, Json schema) {
  const auto answer =
      co_await call(openai::CallKind::structured, std::move(prompt), std::move(schema));
  // Parsing happens after the call was already counted as succeeded; a parse failure is rethrown
  // with the key scrubbed and is not retried.
  try {
    co_return openai::parse_structured_text(answer.text);
  } catch (const model_http::AnswerError& error) {
    throw model_http::AnswerError(client_.scrubbed(error.what()));
  }
}

// The co_return makes this a coroutine, so the error appears when the awaitable runs, and nothing
// is sent.
asio::awaitable<Json> OpenAIProvider::generate_with_code_execution(std::string) {
  throw std::runtime_error(
      "Le fournisseur openai ne propose pas l'exécution de code : les serveurs compatibles "
      "OpenAI ne l'offrent pas (le fournisseur gemini l'offre)");
  co_return Json();
}

asio::awaitable<ToolAnswer> OpenAIProvider::generate_with_tools(std::string prompt,
                                                                ToolSession session) {
  ToolAnswer result;
  Json messages = Json::array({{{"role", "user"}, {"content", prompt}}});
  int calls_run = 0;
  for (;;) {
    // False when no functions are declared or calls_run has reached max_calls; that round sends
    // tool_choice "none".
    const bool allow_calls = calls_run < session.max_calls && !session.functions.empty();
    // Counts rounds; each one is a full send() with its own deadline and retries.
    ++result.model_requests;
    openai::ChatAnswer answer = co_await send(
        openai::CallKind::tools,
        openai::build_tool_request_body(model_, messages, session.functions, allow_calls), prompt);
    if (answer.tool_calls.empty() || !allow_calls) {
      // Calls made after they were turned off are not run: the text is the answer.
      openai::require_usable(answer, openai::CallKind::plain);
      result.text = std::move(answer.text);
      co_return result;
    }
    // The assistant message that holds the tool_calls goes first, then one "tool" message per
    // call, linked to it by tool_call_id.
    messages.push_back(std::move(answer.message));
    for (FunctionCall& call : answer.tool_calls) {
      FunctionCallRecord record = run_function_call(std::move(call), session, calls_run);
      messages.push_back({{"role", "tool"},
                          {"tool_call_id", record.call.id},
                          {"content", record.response.dump()}});
      result.calls.push_back(std::move(record));
    }
  }
}

}  // namespace orvane
