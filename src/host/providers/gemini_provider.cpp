#include "host/providers/gemini_provider.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "host/providers/gemini_connection.hpp"
#include "host/providers/gemini_function_calling.hpp"
#include "host/providers/gemini_url.hpp"

namespace orvane {
namespace {

namespace asio = boost::asio;
using gemini::CallKind;

double validated_timeout(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0)
    throw std::invalid_argument("timeout_seconds: must be a positive number of seconds");
  return seconds;
}

// Counts one call in the ledger when it ends, however it ends.
class CallCount {
 public:
  explicit CallCount(UsageLedger* ledger) : ledger_(ledger) {}
  CallCount(const CallCount&) = delete;
  CallCount& operator=(const CallCount&) = delete;
  ~CallCount() {
    if (ledger_ != nullptr) ledger_->record_call(succeeded_);
  }
  void succeeded() { succeeded_ = true; }
  void attempt(const TokenUsage& tokens) {
    if (ledger_ != nullptr) ledger_->record_attempt(tokens);
  }

 private:
  UsageLedger* ledger_;
  bool succeeded_ = false;
};

std::string attempts_text(int attempts) {
  return attempts > 1 ? " (" + std::to_string(attempts) + " tentatives)" : std::string();
}

}  // namespace

GeminiProvider::GeminiProvider(GeminiSettings settings)
    : api_key_(std::move(settings.api_key)),
      timeout_seconds_(validated_timeout(settings.timeout_seconds)),
      timeout_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(timeout_seconds_))),
      retry_(settings.retry),
      context_(std::move(settings.context)),
      random_(std::random_device{}()) {
  const auto url = gemini::parse_base_url(
      settings.base_url.empty() ? gemini::kDefaultBaseUrl : std::string_view(settings.base_url));
  target_ = gemini::generate_content_target(url.path_prefix,
                                            gemini::validated_model_name(settings.model));
  pool_ = context_ ? context_->connection_pool(url, settings.ca_file)
                   : std::make_shared<gemini::ConnectionPool>(url, settings.ca_file);
}

GeminiProvider::~GeminiProvider() = default;

std::string GeminiProvider::scrubbed(std::string message) const {
  // Real keys are long; scrubbing a short test value would garble the message.
  if (api_key_.size() < 6) return message;
  for (auto found = message.find(api_key_); found != std::string::npos;
       found = message.find(api_key_, found))
    message.replace(found, api_key_.size(), "***");
  return message;
}

std::string GeminiProvider::seconds_text() const {
  std::ostringstream text;
  text << timeout_seconds_;
  return text.str();
}

std::string GeminiProvider::timeout_text() const {
  return "Gemini n'a pas répondu dans le délai de " + seconds_text() + " s";
}

asio::awaitable<gemini::ModelAnswer> GeminiProvider::call(CallKind kind, std::string prompt,
                                                          Json schema) {
  co_return co_await send(kind, gemini::build_request_body(kind, prompt, schema));
}

asio::awaitable<gemini::ModelAnswer> GeminiProvider::send(CallKind kind, Json body) {
  if (api_key_.empty())
    throw ModelAccessError(
        "Aucune clé d'API Gemini n'est configurée : donnez-la dans la configuration (ai_api_key)");
  CallCount count(context_ ? &context_->usage() : nullptr);
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  const gemini::HttpRequest request{target_, {{"x-goog-api-key", api_key_}}, body.dump()};
  const int max_retries = std::max(retry_.max_retries, 0);
  for (int attempt = 0;; ++attempt) {
    std::string failure;
    bool retryable = false;
    bool refused_access = false;
    std::optional<std::chrono::milliseconds> server_delay;
    try {
      const auto response = co_await pool_->exchange(request, deadline);
      if (response.status >= 200 && response.status < 300) {
        gemini::ModelAnswer answer;
        try {
          answer = gemini::parse_answer(response.body);
        } catch (const gemini::AnswerError& error) {
          count.attempt(error.usage);
          throw;
        }
        count.attempt(answer.usage);
        gemini::require_usable(answer, kind);
        count.succeeded();
        co_return answer;
      }
      const auto error = gemini::parse_api_error(response.status, response.reason, response.body,
                                                 response.retry_after);
      count.attempt(error.usage);
      failure = error.message;
      refused_access = error.access_refused;
      retryable = gemini::is_retryable_status(error.http_status, error.per_day_quota);
      server_delay = error.retry_delay;
    } catch (const gemini::TransportError& error) {
      count.attempt({});
      failure = error.what();
      retryable = error.retryable();
    } catch (const gemini::DeadlineReached&) {
      count.attempt({});
      throw std::runtime_error(timeout_text() + attempts_text(attempt + 1));
    } catch (const gemini::AnswerError& error) {
      throw gemini::AnswerError(scrubbed(error.what()));
    }
    if (refused_access) throw ModelAccessError(scrubbed(failure + attempts_text(attempt + 1)));
    if (!retryable || attempt >= max_retries)
      throw std::runtime_error(scrubbed(failure + attempts_text(attempt + 1)));
    const auto delay = gemini::backoff_delay(
        retry_, attempt, std::uniform_real_distribution<double>(0.0, 1.0)(random_), server_delay);
    if (std::chrono::steady_clock::now() + delay >= deadline)
      throw std::runtime_error(scrubbed(failure + attempts_text(attempt + 1) + " ; le délai de " +
                                        seconds_text() + " s ne laisse pas le temps de réessayer"));
    asio::steady_timer pause(co_await asio::this_coro::executor, delay);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<std::string> GeminiProvider::generate_content_with_retry(std::string prompt) {
  auto answer = co_await call(CallKind::plain, std::move(prompt), Json());
  co_return std::move(answer.text);
}

asio::awaitable<ThinkingAnswer> GeminiProvider::generate_with_thinking(std::string prompt) {
  auto answer = co_await call(CallKind::thinking, std::move(prompt), Json());
  co_return ThinkingAnswer{std::move(answer.text), std::move(answer.thoughts)};
}

asio::awaitable<Json> GeminiProvider::generate_structured(std::string prompt, Json schema) {
  const auto answer = co_await call(CallKind::structured, std::move(prompt), std::move(schema));
  try {
    co_return gemini::parse_structured_text(answer.text);
  } catch (const gemini::AnswerError& error) {
    throw gemini::AnswerError(scrubbed(error.what()));
  }
}

asio::awaitable<Json> GeminiProvider::generate_with_code_execution(std::string prompt) {
  const auto answer = co_await call(CallKind::code_execution, std::move(prompt), Json());
  co_return gemini::code_execution_map(answer);
}

asio::awaitable<ToolAnswer> GeminiProvider::generate_with_tools(std::string prompt,
                                                                ToolSession session) {
  ToolAnswer result;
  Json contents = gemini::conversation_start(prompt);
  int calls_run = 0;
  for (;;) {
    const bool allow_calls = calls_run < session.max_calls && !session.functions.empty();
    ++result.model_requests;
    gemini::ModelAnswer answer = co_await send(
        CallKind::tools, gemini::build_tool_request_body(contents, session.functions, allow_calls));
    if (answer.function_calls.empty() || !allow_calls) {
      // Calls made after they were turned off are not run: the text is the answer.
      gemini::require_usable(answer, CallKind::plain);
      result.text = std::move(answer.text);
      co_return result;
    }
    contents.push_back(std::move(answer.content));
    Json responses = Json::array();
    for (FunctionCall& call : answer.function_calls) {
      FunctionCallRecord record{std::move(call), Json(), calls_run < session.max_calls};
      if (record.ran) {
        ++calls_run;
        record.response = session.run(record.call);
      } else {
        record.response = {{"error", "Tool call limit reached (" +
                                         std::to_string(session.max_calls) +
                                         " calls): answer with what you have"}};
      }
      responses.push_back(gemini::function_response_part(record.call, record.response));
      result.calls.push_back(std::move(record));
    }
    contents.push_back({{"role", "user"}, {"parts", std::move(responses)}});
  }
}

}  // namespace orvane
