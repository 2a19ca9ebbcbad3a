#include "host/model_gateway/answer_cache_layer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "borrowed_fake.hpp"
#include "support/fake_ai_provider.hpp"
#include "support/run_coroutine.hpp"
#include "support/temp_dir.hpp"

namespace orvane::model_gateway {
namespace {

using orvane::testing::FakeAIProvider;
using orvane::testing::run_to_completion;

constexpr TokenUsage kPaid{.prompt = 100,
                           .cached = 0,
                           .candidates = 20,
                           .thoughts = 5,
                           .tool_use_prompt = 0,
                           .total = 125};

struct Fixture {
  orvane::testing::TempDir dir;
  std::shared_ptr<AnswerCache> cache = std::make_shared<AnswerCache>(
      dir.path().string(), [](const std::string& problem) { ADD_FAILURE() << problem; });
  UsageLedger ledger;
  std::shared_ptr<FakeAIProvider> fake = std::make_shared<FakeAIProvider>();

  // A provider made the way a run makes it; the fake reports its tokens as a real one does.
  std::unique_ptr<AIProvider> provider(const std::string& model = "m") {
    fake->text_answer = [this](const std::string& prompt) {
      ledger.record_call(true, kPaid, prompt);
      return "answer to " + prompt;
    };
    fake->thinking_answer = [](const std::string& prompt) {
      return ThinkingAnswer{"thought answer to " + prompt, "because"};
    };
    fake->structured_answer = [](const std::string&, const Json& schema) {
      return Json{{"schema", schema}};
    };
    fake->code_execution_answer = [](const std::string& prompt) { return Json{{"text", prompt}}; };
    return cache_answers(cache, {.provider = "gemini", .model = model, .settings = {}},
                         ledger)(testing::borrowed(fake));
  }
};

TEST(CacheAnswers, EveryKindIsAnsweredOnceThenFromTheCache) {
  Fixture f;
  for (int round = 0; round < 2; ++round) {
    auto provider = f.provider();  // a new provider each round, as a new run makes
    EXPECT_EQ(run_to_completion(provider->generate_content_with_retry("p")), "answer to p");
    const ThinkingAnswer thought = run_to_completion(provider->generate_with_thinking("p"));
    EXPECT_EQ(thought.answer, "thought answer to p");
    EXPECT_EQ(thought.reasoning, "because");
    EXPECT_EQ(run_to_completion(provider->generate_structured("p", Json{{"type", "object"}})),
              (Json{{"schema", Json{{"type", "object"}}}}));
    EXPECT_EQ(run_to_completion(provider->generate_with_code_execution("p")),
              (Json{{"text", "p"}}));
  }
  EXPECT_EQ(f.fake->calls.size(), 4U);
  EXPECT_EQ(f.ledger.totals().cache_hits, 4);
  // The plain answer's cost, as the provider reported it, comes back with its hit.
  EXPECT_EQ(f.ledger.totals().saved, kPaid);
}

TEST(CacheAnswers, TheSchemaAndTheModelAreInTheKey) {
  Fixture f;
  auto provider = f.provider();
  run_to_completion(provider->generate_structured("p", Json{{"type", "object"}}));
  run_to_completion(provider->generate_structured("p", Json{{"type", "array"}}));
  run_to_completion(f.provider("other")->generate_structured("p", Json{{"type", "object"}}));
  EXPECT_EQ(f.fake->calls.size(), 3U);
  EXPECT_EQ(f.ledger.totals().cache_hits, 0);
}

TEST(CacheAnswers, AFailedCallStoresNothing) {
  Fixture f;
  auto provider = f.provider();
  f.fake->text_answer = [](const std::string&) -> std::string {
    throw std::runtime_error("refused");
  };
  EXPECT_THROW(run_to_completion(provider->generate_content_with_retry("p")), std::runtime_error);
  EXPECT_THROW(run_to_completion(provider->generate_content_with_retry("p")), std::runtime_error);
  EXPECT_EQ(f.fake->calls.size(), 2U);
  EXPECT_EQ(f.cache->stats().entries, 0);
}

// A checked structured call keeps an answer only once the caller accepted it: an answer refused
// is asked for again on the next try (never replayed from the cache), a stored answer the check
// now refuses is asked for again and replaced, and an accepted one is replayed.
TEST(CacheAnswers, ACheckedStructuredAnswerIsKeptOnlyOnceAccepted) {
  Fixture f;
  const Json schema{{"type", "object"}};
  const AnswerCheck needs_ok = [](const Json& answer) {
    if (!answer.value("ok", false)) throw std::runtime_error("not ok");
  };
  std::vector<Json> answers{{{"ok", false}}, {{"ok", true}}};
  auto provider = f.provider();
  f.fake->structured_answer = [&](const std::string&, const Json&) {
    Json next = answers.front();
    if (answers.size() > 1) answers.erase(answers.begin());
    return next;
  };

  EXPECT_THROW(run_to_completion(provider->generate_structured_checked("p", schema, needs_ok)),
               std::runtime_error);
  EXPECT_EQ(f.cache->stats().entries, 0);
  EXPECT_EQ(run_to_completion(provider->generate_structured_checked("p", schema, needs_ok)),
            (Json{{"ok", true}}));
  EXPECT_EQ(f.fake->calls.size(), 2U);
  EXPECT_EQ(f.cache->stats().entries, 1);

  // A new run: the accepted answer is replayed, and handed to the check as well.
  int checked = 0;
  EXPECT_EQ(run_to_completion(f.provider()->generate_structured_checked("p", schema,
                                                                        [&](const Json& answer) {
                                                                          ++checked;
                                                                          needs_ok(answer);
                                                                        })),
            (Json{{"ok", true}}));
  EXPECT_EQ(f.fake->calls.size(), 2U);
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(f.ledger.totals().cache_hits, 1);

  // A stricter check refuses the stored answer: asked again, the new answer replaces it.
  const AnswerCheck needs_version = [](const Json& answer) {
    if (!answer.contains("version")) throw std::runtime_error("no version");
  };
  auto stricter = f.provider();
  f.fake->structured_answer = [](const std::string&, const Json&) {
    return Json{{"ok", true}, {"version", 2}};
  };
  EXPECT_EQ(run_to_completion(stricter->generate_structured_checked("p", schema, needs_version))
                .value("version", 0),
            2);
  EXPECT_EQ(f.fake->calls.size(), 3U);
  EXPECT_EQ(f.cache->stats().entries, 1);
  run_to_completion(f.provider()->generate_structured_checked("p", schema, needs_version));
  EXPECT_EQ(f.fake->calls.size(), 3U);
}

}  // namespace
}  // namespace orvane::model_gateway
