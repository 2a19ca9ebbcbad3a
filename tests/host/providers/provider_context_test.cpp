#include "host/providers/provider_context.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "agents/base_agent.hpp"
#include "host/providers/provider_factory.hpp"
#include "services/probe_writer.hpp"
#include "support/fake_gemini_server.hpp"
#include "support/run_awaitable.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace asio = boost::asio;
using orvane::testing::FakeGeminiServer;
using orvane::testing::ScriptedReply;

constexpr const char* kContextKey = "test-key-5f3a";

// A 200 answer with `text` and the service's usage counts.
ScriptedReply answer_with_usage(std::string text, Json usage) {
  auto reply = orvane::testing::text_reply(std::move(text));
  auto body = Json::parse(reply.body);
  body["usageMetadata"] = std::move(usage);
  reply.body = body.dump();
  return reply;
}

// Answers "[layer]" + the inner provider's answer, so a test sees that it was applied.
class TaggingProvider final : public AIProvider {
 public:
  TaggingProvider(std::string tag, std::unique_ptr<AIProvider> inner)
      : tag_(std::move(tag)), inner_(std::move(inner)) {}
  asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    co_return "[" + tag_ + "]" + co_await inner_->generate_content_with_retry(std::move(prompt));
  }
  asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override {
    return inner_->generate_with_thinking(std::move(prompt));
  }
  asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override {
    return inner_->generate_structured(std::move(prompt), std::move(schema));
  }
  asio::awaitable<Json> generate_with_code_execution(std::string prompt) override {
    return inner_->generate_with_code_execution(std::move(prompt));
  }

 private:
  std::string tag_;
  std::unique_ptr<AIProvider> inner_;
};

class ProviderContextTest : public ::testing::Test {
 protected:
  std::unique_ptr<AIProvider> make(std::shared_ptr<ProviderContext> shared) {
    return create_ai_provider("gemini", kContextKey, "gemini-test", 5, 2, {server.base_url(), ""},
                              std::move(shared));
  }
  template <typename T>
  T run(asio::awaitable<T> task) {
    return orvane::testing::run_awaitable(io, std::move(task));
  }

  asio::io_context io;
  FakeGeminiServer server{io.get_executor()};
  std::shared_ptr<ProviderContext> context = std::make_shared<ProviderContext>();
};

TEST_F(ProviderContextTest, ProvidersOfOneRunShareOneConnection) {
  auto first = make(context);
  auto second = make(context);
  EXPECT_EQ(run(first->generate_content_with_retry("a")), "ok");
  EXPECT_EQ(run(second->generate_content_with_retry("b")), "ok");
  EXPECT_EQ(run(first->generate_content_with_retry("c")), "ok");
  EXPECT_EQ(server.connections_accepted(), 1u);

  // Without a context each provider keeps a pool of its own.
  auto alone = make(nullptr);
  EXPECT_EQ(run(alone->generate_content_with_retry("d")), "ok");
  EXPECT_EQ(server.connections_accepted(), 2u);
}

TEST_F(ProviderContextTest, UsageCountsEveryBilledAttemptAndEachCallOnce) {
  auto provider = make(context);
  // A retried 503 without usage, then an answer with usage.
  server.script(orvane::testing::error_reply(503, "UNAVAILABLE", "busy"));
  server.script(answer_with_usage("first", {{"promptTokenCount", 100},
                                            {"cachedContentTokenCount", 40},
                                            {"candidatesTokenCount", 20},
                                            {"thoughtsTokenCount", 7},
                                            {"toolUsePromptTokenCount", 3},
                                            {"totalTokenCount", 130}}));
  EXPECT_EQ(run(provider->generate_content_with_retry("a")), "first");
  // A blocked prompt: no answer, but the prompt was billed.
  server.script(ScriptedReply{
      .body = Json{{"promptFeedback", {{"blockReason", "SAFETY"}}},
                   {"usageMetadata", {{"promptTokenCount", 50}, {"totalTokenCount", 50}}}}
                  .dump()});
  EXPECT_THROW(run(provider->generate_content_with_retry("b")), std::runtime_error);
  // An answer stopped with no text is billed too, and fails.
  auto stopped = orvane::testing::answer_reply(Json::array(), "MAX_TOKENS");
  auto body = Json::parse(stopped.body);
  body["usageMetadata"] = {
      {"promptTokenCount", 10}, {"thoughtsTokenCount", 90}, {"totalTokenCount", 100}};
  stopped.body = body.dump();
  server.script(stopped);
  EXPECT_THROW(run(provider->generate_content_with_retry("c")), std::runtime_error);

  const auto& totals = context->usage().totals();
  EXPECT_EQ(totals.calls, 3);
  EXPECT_EQ(totals.failed_calls, 2);
  EXPECT_EQ(totals.attempts, 4);
  EXPECT_EQ(totals.tokens, (TokenUsage{.prompt = 160,
                                       .cached = 40,
                                       .candidates = 20,
                                       .thoughts = 97,
                                       .tool_use_prompt = 3,
                                       .total = 280}));
}

TEST_F(ProviderContextTest, ObserverSeesTheTotalsAfterEachChange) {
  std::vector<std::int64_t> seen_totals;
  context->usage().set_observer(
      [&](const UsageTotals& totals) { seen_totals.push_back(totals.tokens.total); });
  auto provider = make(context);
  server.script(answer_with_usage("x", {{"totalTokenCount", 12}}));
  run(provider->generate_content_with_retry("a"));
  EXPECT_EQ(seen_totals, (std::vector<std::int64_t>{12, 12}));  // the attempt, then the call
}

TEST_F(ProviderContextTest, LayersWrapEveryProviderInTheOrderTheyWereAdded) {
  context->add_layer([](std::unique_ptr<AIProvider> inner) -> std::unique_ptr<AIProvider> {
    return std::make_unique<TaggingProvider>("inner", std::move(inner));
  });
  context->add_layer([](std::unique_ptr<AIProvider> inner) -> std::unique_ptr<AIProvider> {
    return std::make_unique<TaggingProvider>("outer", std::move(inner));
  });
  EXPECT_EQ(run(make(context)->generate_content_with_retry("a")), "[outer][inner]ok");
  auto offline = create_ai_provider("offline", "", "m", 5, 0, {}, context);
  EXPECT_THROW(run(offline->generate_content_with_retry("a")), std::runtime_error);
}

TEST_F(ProviderContextTest, TheAgentAndTheGeneratorOfOneConfigurationShareTheContext) {
  orvane::testing::TempDir root;
  AnalysisConfig config;
  config.root_dir = root.path().string();
  config.ai_api_key = kContextKey;
  config.ai_model = "gemini-test";
  config.ai_base_url = server.base_url();
  config.provider_context = context;
  int wrapped = 0;
  context->add_layer([&](std::unique_ptr<AIProvider> inner) {
    ++wrapped;
    return inner;
  });
  ProbeWriter writer(config);
  struct Agent : BaseAgent {
    using BaseAgent::_call_gemini_with_retry;
    using BaseAgent::BaseAgent;
  } agent(config, nullptr);
  EXPECT_EQ(wrapped, 2);
  server.script(answer_with_usage("code", {{"totalTokenCount", 5}}));
  EXPECT_EQ(run(writer.generate_analysis_code("x = 1", "Python", "focus")), "code");
  server.script(answer_with_usage("analyse", {{"totalTokenCount", 6}}));
  EXPECT_EQ(run(agent._call_gemini_with_retry("p")), "analyse");
  EXPECT_EQ(context->usage().totals().tokens.total, 11);
  EXPECT_EQ(context->usage().totals().calls, 2);
  EXPECT_EQ(server.connections_accepted(), 1u);
}

}  // namespace
}  // namespace orvane
