#pragma once
// Pacing: keeps a run's model calls under a requests-per-minute and a tokens-per-minute quota,
// so that a large run waits its turn instead of provoking a storm of 429 answers.
//
// PaceSchedule is the pure part: given when a call asks and its estimated prompt tokens, it
// says when the call may be sent so that no window of one minute holds more than `rpm` sends
// nor more than `tpm` estimated tokens (a single call above `tpm` goes alone in its minute).
// Calls are served in the order they ask. It reads no clock: time is what the caller gives.
//
// pace_calls is the layer: every call of every provider of the run reserves its slot in one
// shared schedule, then waits until then with `wait` (a steady timer on the caller's executor
// by default; tests give a fake clock and an instant wait). A cancelled wait propagates the
// cancellation and the slot stays taken (the quota counts it conservatively). Retries inside
// a provider are not paced again: they honour the server's own delay.
//
// Used from the run's one thread; the schedule must outlive the providers made with it.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "host/providers/provider_context.hpp"

namespace orvane::model_gateway {

class PaceSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::invalid_argument when a quota given is not positive.
  PaceSchedule(std::optional<std::int64_t> rpm, std::optional<std::int64_t> tpm);

  // The time, at or after `now`, at which a call of `tokens` estimated tokens may be sent;
  // the slot is taken.
  Clock::time_point reserve(Clock::time_point now, std::int64_t tokens);

 private:
  struct Send {
    Clock::time_point at;
    std::int64_t tokens;
  };
  std::optional<std::int64_t> rpm_;
  std::optional<std::int64_t> tpm_;
  std::deque<Send> window_;  // sends of the last minute before the latest, oldest first
  std::int64_t window_tokens_ = 0;
};

struct PaceClock {
  std::function<PaceSchedule::Clock::time_point()> now;
  // Suspends until the time given; null for a steady timer on the caller's executor.
  std::function<boost::asio::awaitable<void>(PaceSchedule::Clock::time_point)> wait;
};

ProviderLayer pace_calls(std::shared_ptr<PaceSchedule> schedule, PaceClock clock = {});

}  // namespace orvane::model_gateway
