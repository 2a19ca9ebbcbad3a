/*
 * Tests the dry-run provider layer. `dry_run_calls` wraps a provider so that each generate call is
 * refused as a cancellation, while a shared `DryRunCount` tallies the calls and their prompt
 * tokens. Each prompt's tokens come from an optional `TokenCounter` (scripted here) or, without
 * one, from `estimated_prompt_tokens`. A counting error is kept in `count_failure` and stops later
 * counts from being asked. A cancelled count adds nothing and is not a failure.
 */
#include "host/model_gateway/dry_run.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <deque>
#include <string>
#include <vector>

#include "core/cancellation.hpp"
#include "host/model_gateway/spend_limits.hpp"
#include "support/run_coroutine.hpp"

namespace orvane::model_gateway {
namespace {

using orvane::testing::run_to_completion;

// Answers each count with the next scripted outcome: a number of tokens, else a failure
// (kFails) or a cancellation (kCancels).
class ScriptedCounter final : public TokenCounter {
 public:
  static constexpr std::int64_t kFails = -1;
  static constexpr std::int64_t kCancels = -2;

  explicit ScriptedCounter(std::deque<std::int64_t> outcomes) : outcomes_(std::move(outcomes)) {}

  // Each call consumes one scripted outcome, so `outcomes_` must hold at least as many entries as
  // counts the test expects to be asked. The prompt is recorded before the outcome is read, so
  // failing and cancelled counts still show up in `prompts`.
  boost::asio::awaitable<std::int64_t> count_prompt_tokens(std::string prompt) override {
    prompts.push_back(prompt);
    const std::int64_t outcome = outcomes_.front();
    outcomes_.pop_front();
    // The message carries "HTTP 503" so the test can check that it is copied into `count_failure`.
    if (outcome == kFails) throw std::runtime_error("countTokens: HTTP 503");
    // An `operation_aborted` system error is the shape the dry-run layer must treat as a
    // cancellation rather than a counting failure.
    if (outcome == kCancels)
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    co_return outcome;
  }

  std::vector<std::string> prompts;

 private:
  std::deque<std::int64_t> outcomes_;
};

// Makes the calls in order through the dry-run layer; each must be refused as a cancellation.
void call_through(ProviderLayer layer, const std::vector<std::string>& prompts) {
  // The layer is given no inner provider, because every call is expected to be refused before
  // anything could be forwarded.
  auto provider = layer(nullptr);
  for (const std::string& prompt : prompts) {
    try {
      run_to_completion(provider->generate_content_with_retry(prompt));
      ADD_FAILURE() << "a dry run's call must be refused";
    } catch (const std::exception& error) {
      EXPECT_TRUE(is_cancellation(error)) << error.what();
    }
  }
}

TEST(DryRun, EachCallIsCountedByTheProviderOrEstimated) {
  using C = ScriptedCounter;
  const std::vector<std::string> prompts = {std::string(40, 'a'), std::string(400, 'b'),
                                            std::string(4000, 'c')};
  // The expected total when no counter exists: each of the three prompt lengths estimated on its
  // own and then summed.
  const std::int64_t estimates =
      estimated_prompt_tokens(40) + estimated_prompt_tokens(400) + estimated_prompt_tokens(4000);
  struct Case {
    const char* name;
    bool counter;
    std::deque<std::int64_t> outcomes;
    std::int64_t tokens;
    std::int64_t counted;
    std::size_t counts_asked;
    bool failure;
  };
  // Fields after the outcomes: the expected `prompt_tokens`, `counted_calls`, and how many prompts
  // reach the counter. In the third case 7 is counted for the 40-byte prompt, and the 400-byte
  // count fails. Both that prompt and the 4000-byte one fall back to estimates, so the counter is
  // asked twice, not three times.
  const Case cases[] = {
      {"no counter: estimates", false, {}, estimates, 0, 0, false},
      {"every call counted", true, {7, 70, 700}, 777, 3, 3, false},
      // After the first failure nothing more is asked: one broken endpoint must not cost every
      // file its own retries.
      {"a failed count ends the counting",
       true,
       {7, C::kFails},
       7 + estimated_prompt_tokens(400) + estimated_prompt_tokens(4000),
       1,
       2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto count = std::make_shared<DryRunCount>();
    // A null counter makes `dry_run_calls` estimate every prompt.
    auto counter = c.counter ? std::make_shared<ScriptedCounter>(c.outcomes) : nullptr;
    call_through(dry_run_calls(count, counter), prompts);
    // Every call is counted as a call, whether its tokens were counted, estimated or left out.
    EXPECT_EQ(count->calls, 3);
    EXPECT_EQ(count->prompt_tokens, c.tokens);
    EXPECT_EQ(count->counted_calls, c.counted);
    EXPECT_EQ(count->count_failure.empty(), !c.failure);
    if (c.failure) {
      EXPECT_NE(count->count_failure.find("HTTP 503"), std::string::npos);
    }
    if (counter) {
      // Asserted before indexing so that a counter that was never asked cannot read past the end
      // of `prompts`.
      ASSERT_EQ(counter->prompts.size(), c.counts_asked);
      // The counter gets the prompt unchanged.
      EXPECT_EQ(counter->prompts[0], prompts[0]);
    }
  }
}

TEST(DryRun, ACancelledCountIsNeitherCountedNorAFailure) {
  auto count = std::make_shared<DryRunCount>();
  auto counter =
      std::make_shared<ScriptedCounter>(std::deque<std::int64_t>{ScriptedCounter::kCancels, 5});
  // The first count is cancelled and the second returns 5.
  call_through(dry_run_calls(count, counter), {"first", "second"});
  EXPECT_EQ(count->calls, 2);
  // A total of 5 means the cancelled first call added no tokens at all, neither counted nor
  // estimated.
  EXPECT_EQ(count->prompt_tokens, 5);
  EXPECT_EQ(count->counted_calls, 1);
  EXPECT_TRUE(count->count_failure.empty());
}

}  // namespace
}  // namespace orvane::model_gateway
