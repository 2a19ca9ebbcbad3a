#pragma once
// What a run's model calls cost: tokens as the service counts them, and how many calls and
// requests were made.
//
// UsageLedger is shared by every provider of one run (through ProviderContext). Providers
// record each request the service answered with a usage count, billed failures and retried
// attempts included, and each call when it ends with the tokens of all its attempts; the
// answer cache records each call it answered instead. Plain counters: use one ledger from one
// thread (the run's event loop).

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// The service's usage counts for one answer (usageMetadata), or a sum of them.
struct TokenUsage {
  std::int64_t prompt = 0;
  std::int64_t cached = 0;      // of `prompt`, served from the service's context cache
  std::int64_t candidates = 0;  // the answer
  std::int64_t thoughts = 0;    // the model's reasoning
  std::int64_t tool_use_prompt = 0;
  std::int64_t total = 0;
  // Answers whose counts above were estimated from their length: the service reported none.
  std::int64_t estimated_answers = 0;

  TokenUsage& operator+=(const TokenUsage& other) {
    prompt += other.prompt;
    cached += other.cached;
    candidates += other.candidates;
    thoughts += other.thoughts;
    tool_use_prompt += other.tool_use_prompt;
    total += other.total;
    estimated_answers += other.estimated_answers;
    return *this;
  }
  friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

struct UsageTotals {
  std::int64_t calls = 0;         // calls that ended, answered or failed
  std::int64_t failed_calls = 0;  // of `calls`
  std::int64_t attempts = 0;      // requests sent, retries included
  TokenUsage tokens;
  std::int64_t cache_hits = 0;  // calls answered from the answer cache (not in `calls`)
  TokenUsage saved;             // what those answers cost when they were first paid for
};

class UsageLedger {
 public:
  // Called after every change with the new totals (e.g. to show tokens in a progress line).
  using Observer = std::function<void(const UsageTotals&)>;
  // Told of every call that ended: its prompt, whether it succeeded and its tokens.
  using CallObserver =
      std::function<void(std::string_view prompt, bool succeeded, const TokenUsage& tokens)>;

  // One request sent; `tokens` as the answer reported them (zero when it reported none).
  void record_attempt(const TokenUsage& tokens) {
    ++totals_.attempts;
    totals_.tokens += tokens;
    notify();
  }
  // One call ended, after all its attempts; `tokens` is the sum of its attempts' tokens.
  void record_call(bool succeeded, const TokenUsage& tokens = {}, std::string_view prompt = {}) {
    ++totals_.calls;
    if (!succeeded) ++totals_.failed_calls;
    for (const auto& observer : call_observers_) observer(prompt, succeeded, tokens);
    notify();
  }
  // One call answered from the cache; `saved` is what the answer cost when it was paid for.
  void record_cache_hit(const TokenUsage& saved) {
    ++totals_.cache_hits;
    totals_.saved += saved;
    notify();
  }

  const UsageTotals& totals() const { return totals_; }
  void set_observer(Observer observer) { observer_ = std::move(observer); }
  void add_call_observer(CallObserver observer) { call_observers_.push_back(std::move(observer)); }

 private:
  void notify() const {
    if (observer_) observer_(totals_);
  }

  UsageTotals totals_;
  Observer observer_;
  std::vector<CallObserver> call_observers_;
};

}  // namespace orvane
