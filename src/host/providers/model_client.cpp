/*
 * Turns a service's settings into a client and runs each model call as a loop of HTTP attempts on
 * a connection pool, either one obtained from the context or one the client owns. send() fixes one
 * deadline, sends through the pool, passes 2xx answers to `accept` and other statuses to
 * `read_failure`, and from their verdict either throws or waits and retries. A CallCount in the
 * coroutine's frame counts every attempt and records the call once when send() leaves, whether it
 * returns or throws. Failure messages pass through scrubbed() before they are thrown.
 */
#include "host/providers/model_client.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace orvane::model_http {
namespace {

namespace asio = boost::asio;

// Rejects NaN, infinities, zero and negatives before the value becomes a duration; 0.5 passes and
// becomes 500 ms in timeout_.
double validated_timeout(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0)
    throw std::invalid_argument("timeout_seconds: must be a positive number of seconds");
  return seconds;
}

// Counts one call in the ledger when it ends, however it ends.
class CallCount {
 public:
  // `prompt` must outlive the count.
  CallCount(UsageLedger* ledger, std::string_view prompt) : ledger_(ledger), prompt_(prompt) {}
  CallCount(const CallCount&) = delete;
  CallCount& operator=(const CallCount&) = delete;
  // Runs on every exit from send(), by return or by any exception, so each call is recorded once;
  // succeeded_ stays false unless succeeded() was reached.
  ~CallCount() {
    if (ledger_ != nullptr) ledger_->record_call(succeeded_, tokens_, prompt_);
  }
  void succeeded() { succeeded_ = true; }
  // record_call adds no tokens to the ledger's totals, so the tokens are added here per attempt;
  // the running sum only reaches the call observers.
  void attempt(const TokenUsage& tokens) {
    tokens_ += tokens;
    if (ledger_ != nullptr) ledger_->record_attempt(tokens);
  }

 private:
  UsageLedger* ledger_;
  std::string_view prompt_;
  TokenUsage tokens_;
  bool succeeded_ = false;
};

// Empty for a single attempt; 3 gives " (3 tentatives)".
std::string attempts_text(int attempts) {
  return attempts > 1 ? " (" + std::to_string(attempts) + " tentatives)" : std::string();
}

}  // namespace

// An empty base_url falls back to default_base_url before parsing; the key is copied, while
// ca_file and context are moved out of `settings`.
ClientSettings client_settings(std::string service, std::string_view default_base_url,
                               ServiceSettings& settings) {
  return ClientSettings{
      .service = std::move(service),
      .secret = settings.api_key,
      .timeout_seconds = settings.timeout_seconds,
      .retry = settings.retry,
      .url = parse_base_url(settings.base_url.empty() ? default_base_url
                                                      : std::string_view(settings.base_url)),
      .ca_file = std::move(settings.ca_file),
      .context = std::move(settings.context)};
}

ModelClient::ModelClient(ClientSettings settings)
    : service_(std::move(settings.service)),
      secret_(std::move(settings.secret)),
      url_(std::move(settings.url)),
      timeout_seconds_(validated_timeout(settings.timeout_seconds)),
      timeout_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(timeout_seconds_))),
      retry_(settings.retry),
      context_(std::move(settings.context)),
      records_usage_(settings.records_usage),
      random_(std::random_device{}()) {
  // With a context, the pool is asked of it for url_ and the CA file; otherwise the client builds
  // a pool of its own.
  pool_ = context_ ? context_->connection_pool(url_, settings.ca_file)
                   : std::make_shared<ConnectionPool>(url_, settings.ca_file);
}

std::string ModelClient::scrubbed(std::string message) const {
  // Real keys are long; scrubbing a short test value would garble the message.
  if (secret_.size() < 6) return message;
  // Each search restarts at the inserted "***", where a secret of 6 or more characters cannot
  // match, so every occurrence is replaced once and the loop ends.
  for (auto found = message.find(secret_); found != std::string::npos;
       found = message.find(secret_, found))
    message.replace(found, secret_.size(), "***");
  return message;
}

// Default stream format: 120.0 prints as 120 and 2.5 as 2.5.
std::string ModelClient::seconds_text() const {
  std::ostringstream text;
  text << timeout_seconds_;
  return text.str();
}

std::string ModelClient::timeout_text() const {
  return service_ + " n'a pas répondu dans le délai de " + seconds_text() + " s";
}

asio::awaitable<void> ModelClient::send(HttpRequest request, AcceptAnswer accept,
                                        ReadFailure read_failure, std::string_view prompt) {
  CallCount count(context_ && records_usage_ ? &context_->usage() : nullptr, prompt);
  // One deadline for the whole call: retries and pauses use it up rather than restarting it.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  // A negative max_retries acts as 0: a single attempt.
  const int max_retries = std::max(retry_.max_retries, 0);
  for (int attempt = 0;; ++attempt) {
    std::string failure;
    bool retryable = false;
    bool refused_access = false;
    std::optional<std::chrono::milliseconds> server_delay;
    try {
      // `request` is copied into each exchange, so a later retry can send it again.
      const auto response = co_await pool_->exchange(request, deadline);
      if (response.status >= 200 && response.status < 300) {
        TokenUsage usage;
        try {
          // An AnswerError from accept still counts its billed tokens, then the rethrow reaches
          // the outer AnswerError handler, which scrubs it; it is never retried.
          usage = accept(response);
        } catch (const AnswerError& error) {
          count.attempt(error.usage);
          throw;
        }
        count.attempt(usage);
        count.succeeded();
        co_return;
      }
      const auto error = read_failure(response);
      count.attempt(error.usage);
      failure = error.message;
      refused_access = error.access_refused;
      retryable = error.retryable;
      server_delay = error.retry_delay;
    } catch (const TransportError& error) {
      count.attempt({});
      failure = error.what();
      retryable = error.retryable();
    } catch (const DeadlineReached&) {
      count.attempt({});
      throw std::runtime_error(timeout_text() + attempts_text(attempt + 1));
    } catch (const AnswerError& error) {
      throw AnswerError(scrubbed(error.what()));
    }
    // Refused credentials are thrown even when read_failure also called the failure retryable.
    if (refused_access) throw ModelAccessError(scrubbed(failure + attempts_text(attempt + 1)));
    // With max_retries 2, attempts 0, 1 and 2 are sent; the third failure throws with " (3
    // tentatives)".
    if (!retryable || attempt >= max_retries)
      throw std::runtime_error(scrubbed(failure + attempts_text(attempt + 1)));
    const auto delay = backoff_delay(
        retry_, attempt, std::uniform_real_distribution<double>(0.0, 1.0)(random_), server_delay);
    // Fails now rather than sleeping until the deadline would cut the next attempt short.
    if (delay_reaches_deadline(delay, deadline - std::chrono::steady_clock::now()))
      throw std::runtime_error(scrubbed(failure + attempts_text(attempt + 1) + " ; le délai de " +
                                        seconds_text() + " s ne laisse pas le temps de réessayer"));
    asio::steady_timer pause(co_await asio::this_coro::executor, delay);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

}  // namespace orvane::model_http
