/*
 * Tests pricing and budget enforcement for model calls. `price_of` finds a model's `ModelPrice`,
 * with caller overrides taking precedence over built-in prices. `estimated_cost` turns a
 * `TokenUsage` into dollars at per-million rates. `hold_to_budget` wraps a provider and checks
 * each call against `SpendLimits`, using a `UsageLedger` that the inner provider fills. It refuses
 * the call that would cross a limit with `SpendLimitReached`, a cancellation, and reports the
 * reason once through a callback. Inconsistent or negative limits throw `std::invalid_argument`
 * when the layer is built.
 */
#include "host/model_gateway/spend_limits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "borrowed_fake.hpp"
#include "core/cancellation.hpp"
#include "support/fake_ai_provider.hpp"
#include "support/run_coroutine.hpp"

namespace orvane::model_gateway {
namespace {

using orvane::testing::FakeAIProvider;
using orvane::testing::run_to_completion;

TEST(PriceTable, CostsOfFixedUsagesMatchHandComputedValues) {
  struct Case {
    const char* name;
    std::string model;
    TokenUsage tokens;
    double dollars;
  };
  // Prices are per million tokens, so a million cached tokens at 0.5 cost exactly 0.5 dollars, as
  // in the third case.
  const PriceTable overrides = {{"custom", {.input = 1.0, .output = 2.0, .cached_input = 0.5}}};
  // The second case passes a "models/"-prefixed name and still expects a price. The last case
  // expects a known model with no usage to cost zero.
  const std::vector<Case> cases = {
      // 800k fresh input at 0.30, 200k cached at 0.075, 150k output and thinking at 2.50.
      {"flash with cached input and thinking",
       "gemini-2.5-flash",
       {.prompt = 1'000'000,
        .cached = 200'000,
        .candidates = 100'000,
        .thoughts = 50'000,
        .tool_use_prompt = 0,
        .total = 1'150'000},
       0.24 + 0.015 + 0.375},
      // 10k prompt and 500 tool-use prompt at 1.25, 3k output at 10.
      {"pro with tool-use prompt",
       "models/gemini-2.5-pro",
       {.prompt = 10'000,
        .cached = 0,
        .candidates = 2'000,
        .thoughts = 1'000,
        .tool_use_prompt = 500,
        .total = 13'500},
       0.013125 + 0.03},
      {"an override, all cached",
       "custom",
       {.prompt = 1'000'000,
        .cached = 1'000'000,
        .candidates = 0,
        .thoughts = 0,
        .tool_use_prompt = 0,
        .total = 1'000'000},
       0.5},
      {"nothing used", "gemini-2.0-flash", {}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto price = price_of(c.model, overrides);
    ASSERT_TRUE(price);
    // A tolerance of 1e-12 absorbs floating-point rounding in sums such as 0.24 + 0.015 + 0.375.
    EXPECT_NEAR(estimated_cost(c.tokens, *price), c.dollars, 1e-12);
  }
  // An unknown model yields an empty result rather than a zero price.
  EXPECT_FALSE(price_of("gemini-unknown"));
  // An override for a built-in model name replaces the built-in input price of 0.30 with 9.
  EXPECT_EQ(price_of("gemini-2.5-flash",
                     {{"gemini-2.5-flash", {.input = 9, .output = 9, .cached_input = 9}}})
                ->input,
            9);
}

// The ledger is shared by the budget layer, which reads it, and by each test's fake answer, which
// writes to it. `reasons` collects every message passed to the limit callback.
struct SpendFixture {
  UsageLedger ledger;
  std::vector<std::string> reasons;
  std::shared_ptr<FakeAIProvider> fake = FakeAIProvider::answering("ok");

  // The callback captures `this`, so the fixture must outlive the provider it returns.
  std::unique_ptr<AIProvider> provider(SpendLimits limits) {
    return hold_to_budget(std::move(limits), ledger, [this](const std::string& reason) {
      reasons.push_back(reason);
    })(testing::borrowed(fake));
  }
};

// Calls until the first refusal; returns how many were let through.
int calls_until_refused(AIProvider& provider, const std::string& prompt, int most = 10) {
  for (int made = 0; made < most; ++made) {
    try {
      run_to_completion(provider.generate_content_with_retry(prompt));
    } catch (const SpendLimitReached& refused) {
      EXPECT_TRUE(is_cancellation(refused)) << "a refusal leaves the analysis unfinished";
      return made;
    }
  }
  return most;
}

TEST(HoldToBudget, EachLimitRefusesTheCallThatWouldPassIt) {
  struct Case {
    const char* name;
    SpendLimits limits;
    TokenUsage billed_per_call;  // what the ledger gets after each call
    int let_through;
    const char* named;
  };
  // One dollar per million for every kind of token keeps the cost case easy to trace: 200 tokens
  // per call cost 0.0002.
  const ModelPrice price{.input = 1.0, .output = 1.0, .cached_input = 1.0};
  // The prompt is 400 bytes: 100 estimated tokens.
  const std::vector<Case> cases = {
      {"calls",
       {.max_calls = 3, .max_tokens = {}, .max_cost = {}, .price = {}},
       {},
       3,
       "--max-calls 3"},
      {"no call at all",
       {.max_calls = 0, .max_tokens = {}, .max_cost = {}, .price = {}},
       {},
       0,
       "--max-calls 0"},
      // 100 billed per call: the fourth would need 300 + 100 > 350.
      {"tokens",
       {.max_calls = {}, .max_tokens = 350, .max_cost = {}, .price = {}},
       {.prompt = 100,
        .cached = 0,
        .candidates = 0,
        .thoughts = 0,
        .tool_use_prompt = 0,
        .total = 100},
       3,
       "--max-tokens 350"},
      // 200 tokens at one dollar a million per call: the third would reach 0.0005 > 0.00045.
      {"cost",
       {.max_calls = {}, .max_tokens = {}, .max_cost = 0.00045, .price = price},
       {.prompt = 100,
        .cached = 0,
        .candidates = 100,
        .thoughts = 0,
        .tool_use_prompt = 0,
        .total = 200},
       2,
       "--max-cost 0.00045 USD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpendFixture f;
    const TokenUsage billed = c.billed_per_call;
    // The fake writes the scripted usage into the ledger after each call it answers, so the ledger
    // grows by exactly `billed` per call let through.
    f.fake->text_answer = [&f, billed](const std::string&) {
      f.ledger.record_attempt(billed);
      return std::string("ok");
    };
    auto provider = f.provider(c.limits);
    EXPECT_EQ(calls_until_refused(*provider, std::string(400, 'x')), c.let_through);
    // A refused call never reaches the inner provider.
    EXPECT_EQ(f.fake->calls.size(), static_cast<std::size_t>(c.let_through));
    // Told once, however many calls are refused after.
    calls_until_refused(*provider, "again");
    ASSERT_EQ(f.reasons.size(), 1U);
    EXPECT_NE(f.reasons[0].find(c.named), std::string::npos) << f.reasons[0];
  }
}

TEST(HoldToBudget, AConversationWithToolsIsHeldToTheBudgetToo) {
  SpendFixture f;
  // One call is allowed, so the second tool conversation is refused before it reaches the fake.
  auto provider = f.provider({.max_calls = 1, .max_tokens = {}, .max_cost = {}, .price = {}});
  EXPECT_EQ(run_to_completion(provider->generate_with_tools("p", {})).text, "ok");
  EXPECT_THROW(run_to_completion(provider->generate_with_tools("p", {})), SpendLimitReached);
  EXPECT_EQ(f.fake->calls.size(), 1U);
}

TEST(HoldToBudget, ACostLimitNeedsAPriceAndLimitsCannotBeNegative) {
  UsageLedger ledger;
  // A cost limit without a price cannot be turned into dollars and is rejected when the layer is
  // built.
  EXPECT_THROW(hold_to_budget({.max_calls = {}, .max_tokens = {}, .max_cost = 1.0, .price = {}},
                              ledger, nullptr),
               std::invalid_argument);
  // A negative call limit is rejected the same way.
  EXPECT_THROW(hold_to_budget({.max_calls = -1, .max_tokens = {}, .max_cost = {}, .price = {}},
                              ledger, nullptr),
               std::invalid_argument);
}

}  // namespace
}  // namespace orvane::model_gateway
