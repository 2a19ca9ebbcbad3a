/*
 * Enforces a run's spend limits by wrapping each provider made through the returned layer in a
 * BudgetGuard that asks one shared Budget before it forwards a call. Budget counts the calls it
 * has let through and keeps a running sum of the token estimates of calls still in flight. Each
 * guard method builds an Admitted before awaiting the inner provider, so admit() runs first and
 * release() runs when the frame ends, whether the call returns, throws or is cancelled. Billed
 * tokens are read from the ledger on every admission, and Budget only reads them.
 */
#include "host/model_gateway/spend_limits.hpp"

#include <boost/asio/error.hpp>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "host/model_gateway/forwarding_provider.hpp"

namespace orvane::model_gateway {
namespace {

namespace asio = boost::asio;

// Uses the stream's default formatting, so 2.5 prints as "2.5" and 1.0 as "1", rather than
// std::to_string's six fixed decimals.
std::string number_text(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

class Budget {
 public:
  Budget(SpendLimits limits, UsageLedger& ledger, std::function<void(const std::string&)> on)
      : limits_(std::move(limits)), ledger_(ledger), on_reached_(std::move(on)) {}

  // Lets one call through, or throws SpendLimitReached. Returns the call's token estimate, to
  // give back to release() when it ends.
  std::int64_t admit(std::size_t prompt_bytes) {
    // Only the request's bytes are estimated: a 10-byte prompt gives (10 + 3) / 4 = 3 tokens.
    const std::int64_t estimate = estimated_prompt_tokens(prompt_bytes);
    // admitted_ is never lowered by release(), so with max_calls 2 a third call is refused even
    // after the first two have ended, and a zero limit refuses every call.
    if (limits_.max_calls && admitted_ >= *limits_.max_calls)
      refuse("the call limit (--max-calls " + std::to_string(*limits_.max_calls) + ")");
    const TokenUsage& billed = ledger_.totals().tokens;
    // Billed tokens, plus the estimates of unfinished calls, plus this one: with 1000 billed, 200
    // in flight and an estimate of 3, the total 1203 is compared, and only a total above the limit
    // refuses.
    const std::int64_t tokens = billed.total + in_flight_ + estimate;
    if (limits_.max_tokens && tokens > *limits_.max_tokens)
      refuse("the token limit (--max-tokens " + std::to_string(*limits_.max_tokens) + ")");
    if (limits_.max_cost && limits_.price) {
      TokenUsage expected = billed;
      // The estimates are priced as prompt tokens, because an answer's output is unknown until it
      // arrives.
      expected.prompt += in_flight_ + estimate;
      if (estimated_cost(expected, *limits_.price) > *limits_.max_cost)
        refuse("the cost limit (--max-cost " + number_text(*limits_.max_cost) + " USD)");
    }
    // The counters change only after every check has passed, so a refused call leaves admitted_
    // and in_flight_ as they were.
    ++admitted_;
    in_flight_ += estimate;
    return estimate;
  }
  void release(std::int64_t estimate) { in_flight_ -= estimate; }

 private:
  // The callback is moved out and cleared before it is called, so only the first refusal reaches
  // it, even one raised from inside the callback; every refusal still throws.
  [[noreturn]] void refuse(const std::string& limit) {
    if (on_reached_) {
      const auto told = std::move(on_reached_);
      on_reached_ = nullptr;
      told("spend limit reached: " + limit);
    }
    throw SpendLimitReached(limit);
  }

  SpendLimits limits_;
  UsageLedger& ledger_;
  std::function<void(const std::string&)> on_reached_;
  std::int64_t admitted_ = 0;
  std::int64_t in_flight_ = 0;
};

// Every AIProvider entry point is guarded the same way. Every guard made by one layer shares that
// layer's Budget, so the limits hold across all the run's providers together.
class BudgetGuard final : public ForwardingProvider {
 public:
  BudgetGuard(std::unique_ptr<AIProvider> inner, std::shared_ptr<Budget> budget)
      : ForwardingProvider(std::move(inner)), budget_(std::move(budget)) {}

  asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    const Admitted admitted(*budget_, prompt.size());
    co_return co_await inner().generate_content_with_retry(std::move(prompt));
  }
  asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override {
    const Admitted admitted(*budget_, prompt.size());
    co_return co_await inner().generate_with_thinking(std::move(prompt));
  }
  asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override {
    // The serialized schema is counted with the prompt as part of the request's size.
    const Admitted admitted(*budget_, prompt.size() + schema.dump().size());
    co_return co_await inner().generate_structured(std::move(prompt), std::move(schema));
  }
  asio::awaitable<Json> generate_with_code_execution(std::string prompt) override {
    const Admitted admitted(*budget_, prompt.size());
    co_return co_await inner().generate_with_code_execution(std::move(prompt));
  }
  // A conversation with tool calls is admitted as one call; the tokens of each of its requests
  // are billed as they come, so the calls after it are held to them.
  asio::awaitable<ToolAnswer> generate_with_tools(std::string prompt,
                                                  ToolSession session) override {
    const Admitted admitted(*budget_, prompt.size());
    co_return co_await inner().generate_with_tools(std::move(prompt), std::move(session));
  }

 private:
  // One admitted call, its estimate given back however the call ends.
  class Admitted {
   public:
    // admit() runs in the member initializer, so when it throws no Admitted exists, and no
    // estimate that was never added is released.
    Admitted(Budget& budget, std::size_t bytes) : budget_(budget), estimate_(budget.admit(bytes)) {}
    Admitted(const Admitted&) = delete;
    Admitted& operator=(const Admitted&) = delete;
    ~Admitted() { budget_.release(estimate_); }

   private:
    Budget& budget_;
    std::int64_t estimate_;
  };

  std::shared_ptr<Budget> budget_;
};

}  // namespace

// Built on operation_aborted so that a refused call is handled as a cancellation rather than as a
// failure.
SpendLimitReached::SpendLimitReached(const std::string& limit)
    : boost::system::system_error(asio::error::operation_aborted, "spend limit reached: " + limit) {
}

std::int64_t estimated_prompt_tokens(std::size_t bytes) {
  // Rounds up: 1 to 4 bytes give 1 token, 5 bytes give 2, and 0 bytes give 0.
  return static_cast<std::int64_t>((bytes + 3) / 4);
}

ProviderLayer hold_to_budget(SpendLimits limits, UsageLedger& ledger,
                             std::function<void(const std::string& reason)> on_reached) {
  for (const auto& limit : {limits.max_calls, limits.max_tokens}) {
    if (limit && *limit < 0) throw std::invalid_argument("a spend limit must not be negative");
  }
  // Written as !(x >= 0) so that a NaN cost limit is rejected along with a negative one.
  if (limits.max_cost && !(*limits.max_cost >= 0))
    throw std::invalid_argument("a spend limit must not be negative");
  if (limits.max_cost && !limits.price)
    throw std::invalid_argument("a cost limit needs the model's price");
  // One Budget serves every provider the layer wraps. The lambda's copy of the shared pointer
  // keeps it alive for as long as the layer or any guard exists.
  auto budget = std::make_shared<Budget>(std::move(limits), ledger, std::move(on_reached));
  return [budget](std::unique_ptr<AIProvider> inner) {
    return std::unique_ptr<AIProvider>(std::make_unique<BudgetGuard>(std::move(inner), budget));
  };
}

}  // namespace orvane::model_gateway
