/*
 * Delays each model call until one shared schedule lets it go within the per-minute request and
 * token quotas. PaceSchedule::reserve keeps a one-minute window of past sends and returns the send
 * time. Pacer reads the time, reserves a slot with a token estimate from the prompt's size, and
 * waits on a timer or on the given wait. PacedProvider takes a turn before each call, and
 * pace_calls makes one Pacer for every provider of the layer.
 */
#include "host/model_gateway/pacing.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "host/model_gateway/forwarding_provider.hpp"
#include "host/model_gateway/spend_limits.hpp"

namespace orvane::model_gateway {
namespace {

namespace asio = boost::asio;
using Clock = PaceSchedule::Clock;
constexpr auto kMinute = std::chrono::minutes(1);

asio::awaitable<void> wait_on_timer(Clock::time_point until) {
  asio::steady_timer timer(co_await asio::this_coro::executor, until);
  co_await timer.async_wait(asio::use_awaitable);
}

struct Pacer {
  std::shared_ptr<PaceSchedule> schedule;
  PaceClock clock;

  asio::awaitable<void> take_turn(std::size_t prompt_bytes) {
    const auto now = clock.now ? clock.now() : Clock::now();
    const auto at = schedule->reserve(now, estimated_prompt_tokens(prompt_bytes));
    // A slot due now or earlier is used without suspending.
    if (at <= now) co_return;
    if (clock.wait) {
      co_await clock.wait(at);
    } else {
      co_await wait_on_timer(at);
    }
  }
};

class PacedProvider final : public ForwardingProvider {
 public:
  PacedProvider(std::unique_ptr<AIProvider> inner, std::shared_ptr<Pacer> pacer)
      : ForwardingProvider(std::move(inner)), pacer_(std::move(pacer)) {}

  asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    co_await pacer_->take_turn(prompt.size());
    co_return co_await inner().generate_content_with_retry(std::move(prompt));
  }
  asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override {
    co_await pacer_->take_turn(prompt.size());
    co_return co_await inner().generate_with_thinking(std::move(prompt));
  }
  // The schema is left out of the estimate. generate_with_tools is not overridden, so
  // ForwardingProvider sends it without a turn.
  asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override {
    co_await pacer_->take_turn(prompt.size());
    co_return co_await inner().generate_structured(std::move(prompt), std::move(schema));
  }
  asio::awaitable<Json> generate_with_code_execution(std::string prompt) override {
    co_await pacer_->take_turn(prompt.size());
    co_return co_await inner().generate_with_code_execution(std::move(prompt));
  }

 private:
  std::shared_ptr<Pacer> pacer_;
};

}  // namespace

PaceSchedule::PaceSchedule(std::optional<std::int64_t> rpm, std::optional<std::int64_t> tpm)
    : rpm_(rpm), tpm_(tpm) {
  // An absent quota means no limit on that measure; a zero or negative quota is refused.
  if ((rpm && *rpm <= 0) || (tpm && *tpm <= 0))
    throw std::invalid_argument("a rate quota must be a positive number per minute");
}

Clock::time_point PaceSchedule::reserve(Clock::time_point now, std::int64_t tokens) {
  // In order of asking: never before the latest send.
  Clock::time_point at = window_.empty() ? now : std::max(now, window_.back().at);
  const auto forget_until = [this](Clock::time_point when) {
    while (!window_.empty() && window_.front().at + kMinute <= when) {
      window_tokens_ -= window_.front().tokens;
      window_.pop_front();
    }
  };
  forget_until(at);
  // Each turn of the loop lets at least the oldest send leave the window.
  while (!window_.empty()) {
    const bool too_many = rpm_ && static_cast<std::int64_t>(window_.size()) >= *rpm_;
    const bool too_large = tpm_ && window_tokens_ + tokens > *tpm_;
    if (!too_many && !too_large) break;
    at = window_.front().at + kMinute;
    forget_until(at);
  }
  window_.push_back({at, tokens});
  window_tokens_ += tokens;
  return at;
}

ProviderLayer pace_calls(std::shared_ptr<PaceSchedule> schedule, PaceClock clock) {
  auto pacer = std::make_shared<Pacer>(Pacer{std::move(schedule), std::move(clock)});
  return [pacer](std::unique_ptr<AIProvider> inner) {
    return std::unique_ptr<AIProvider>(std::make_unique<PacedProvider>(std::move(inner), pacer));
  };
}

}  // namespace orvane::model_gateway
