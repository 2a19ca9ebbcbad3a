/*
 * Tests GeminiTokenCounter against FakeGeminiServer. A count posts to the model's countTokens
 * endpoint the same contents that a plain generation call would send, then returns totalTokens
 * from the reply. Counting follows the provider's retry and credential rules. It is not recorded
 * in a ProviderContext's usage ledger. The last test checks which provider names
 * create_token_counter gives a counter for.
 */
#include "host/providers/gemini_token_counter.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "host/providers/gemini_request.hpp"
#include "host/providers/provider_factory.hpp"
#include "support/fake_gemini_server.hpp"
#include "support/run_awaitable.hpp"

namespace orvane {
namespace {

namespace asio = boost::asio;
using orvane::testing::FakeGeminiServer;
using orvane::testing::ScriptedReply;
using std::chrono::milliseconds;

// The failure test checks that this value never appears in an error message.
constexpr const char* kCounterKey = "test-key-5f3a";

ScriptedReply body_reply(std::string body) {
  return ScriptedReply{.body = std::move(body)};
}

class GeminiTokenCounterTest : public ::testing::Test {
 protected:
  GeminiSettings settings(const FakeGeminiServer& at) const {
    GeminiSettings settings;
    settings.api_key = kCounterKey;
    // The model is given with a "models/" prefix, and the expected target shows that the prefix is
    // not doubled in the path.
    settings.model = "models/gemini-test";
    settings.timeout_seconds = 5;
    // max_retries 2 allows the single 503 retry that the failure table expects.
    settings.retry = {
        .max_retries = 2, .initial_delay = milliseconds(5), .max_delay = milliseconds(20)};
    settings.base_url = at.base_url();
    return settings;
  }

  std::int64_t count(TokenCounter& counter, std::string prompt) {
    return orvane::testing::run_awaitable(io, counter.count_prompt_tokens(std::move(prompt)));
  }

  asio::io_context io;
  FakeGeminiServer server{io.get_executor()};
};

TEST_F(GeminiTokenCounterTest, SendsTheCallsContentsAndReadsTotalTokensOutsideTheLedger) {
  auto context = std::make_shared<ProviderContext>();
  auto config = settings(server);
  config.context = context;
  GeminiTokenCounter counter(config);
  server.script(body_reply(R"({"totalTokens": 1234, "promptTokensDetails": []})"));
  EXPECT_EQ(count(counter, "Analyse « ceci »"), 1234);

  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1beta/models/gemini-test:countTokens");
  EXPECT_EQ(request.header("x-goog-api-key"), kCounterKey);
  // The expected contents come from build_request_body for a plain call, so the count covers
  // exactly what a generation request would send.
  const Json call = gemini::build_request_body(gemini::CallKind::plain, "Analyse « ceci »");
  EXPECT_EQ(request.json(), Json({{"contents", call.at("contents")}}));
  // A count is no model call: the run's ledger (and so its spend limits) never sees it.
  EXPECT_EQ(context->usage().totals().attempts, 0);
  EXPECT_EQ(context->usage().totals().calls, 0);
}

// Every case that succeeds must return 7. Messages are captured from both ModelAccessError and
// runtime_error, so the refusal case can be told apart from other failures.
TEST_F(GeminiTokenCounterTest, FailuresFollowTheProvidersPolicy) {
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::size_t requests;  // the server sees
    const char* failure;   // in the message; null when the count succeeds
    bool access_refused = false;
  };
  const Case cases[] = {
      {"a transient failure is retried",
       {orvane::testing::error_reply(503, "UNAVAILABLE", "busy"),
        body_reply(R"({"totalTokens": 7})")},
       2,
       nullptr},
      {"refused credentials",
       {orvane::testing::error_reply(403, "PERMISSION_DENIED", "no")},
       1,
       "403",
       true},
      {"an answer without totalTokens is not retried",
       {body_reply(R"({"tokens": 7})")},
       1,
       "totalTokens"},
      {"a negative count", {body_reply(R"({"totalTokens": -1})")}, 1, "totalTokens"},
      {"not JSON", {body_reply("<html>")}, 1, "JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGeminiServer fresh(io.get_executor());
    for (const auto& reply : c.replies) fresh.script(reply);
    GeminiTokenCounter counter(settings(fresh));
    std::string message;
    bool access_refused = false;
    try {
      EXPECT_EQ(count(counter, "p"), 7);
    } catch (const ModelAccessError& error) {
      access_refused = true;
      message = error.what();
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_EQ(fresh.requests().size(), c.requests);
    if (c.failure == nullptr) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(c.failure), std::string::npos) << message;
      // Whatever the failure, the key must not leak into its message.
      EXPECT_EQ(message.find(kCounterKey), std::string::npos) << message;
    }
    EXPECT_EQ(access_refused, c.access_refused);
  }
  // Without a key, the count fails as ModelAccessError before any request reaches the server.
  auto keyless = settings(server);
  keyless.api_key.clear();
  GeminiTokenCounter counter(keyless);
  EXPECT_THROW(count(counter, "p"), ModelAccessError);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GeminiTokenCounterTest, OnlyGeminiHasATokenCounter) {
  // Only gemini yields a counter. openai and offline yield nullptr, while an unknown name or a
  // model containing a slash throws invalid_argument.
  EXPECT_NE(create_token_counter("gemini", kCounterKey, "gemini-test", 5, 0,
                                 {.base_url = server.base_url(), .ca_file = ""}),
            nullptr);
  EXPECT_EQ(create_token_counter("openai", kCounterKey, "m", 5, 0), nullptr);
  EXPECT_EQ(create_token_counter("offline", "", "", 5, 0), nullptr);
  EXPECT_THROW(create_token_counter("other", "", "", 5, 0), std::invalid_argument);
  EXPECT_THROW(create_token_counter("gemini", kCounterKey, "bad/model", 5, 0),
               std::invalid_argument);
}

}  // namespace
}  // namespace orvane
