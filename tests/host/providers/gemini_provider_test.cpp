/*
 * Exercises GeminiProvider against a local FakeGeminiServer that runs on the fixture's io_context.
 * Each test scripts replies on the server and runs provider calls to completion. It then checks
 * the returned text or JSON, the exact failure message, and what the server recorded: requests,
 * headers, bodies, timestamps and connection counts. The fixture's settings point the provider at
 * the server and use retry delays of 5 to 20 ms, so retry paths finish quickly. Cases that need
 * their own request log create a fresh server on the same io_context and point base_url at it.
 */
#include "host/providers/gemini_provider.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include "core/cancellation.hpp"
#include "host/providers/provider_factory.hpp"
#include "support/fake_gemini_server.hpp"
#include "support/run_awaitable.hpp"

namespace orvane {
namespace {

namespace asio = boost::asio;
using orvane::testing::FakeGeminiServer;
using orvane::testing::ScriptedReply;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The key must arrive in the x-goog-api-key header. The "key echoed" case also requires that it
// never appears in a failure message, where *** replaces it.
constexpr const char* kKey = "test-key-5f3a";

// Builds the details array that a 429 error carries. Its RetryInfo entry gives the requested wait
// as protobuf duration text, such as "0.3s".
Json retry_info(std::string delay) {
  return Json::array(
      {Json{{"@type", "type.googleapis.com/google.rpc.RetryInfo"}, {"retryDelay", delay}}});
}

// Builds a QuotaFailure detail whose quotaId names a per-day quota. The retry table expects such a
// 429 to fail after one request, with a hint appended to the message.
Json daily_quota() {
  return Json::array(
      {Json{{"@type", "type.googleapis.com/google.rpc.QuotaFailure"},
            {"violations", Json::array({Json{{"quotaId", "GenerateRequestsPerDayPerProject"}}})}}});
}

// Scripts a reply for which the server accepts the request but never responds. The timeout and
// cancellation tests rely on this.
ScriptedReply never_answer() {
  return ScriptedReply{.kind = ScriptedReply::Kind::never_answer};
}
// Scripts a reply for which the server drops the connection part-way through the answer. The retry
// table expects this to be retried like any other transient failure.
ScriptedReply reset_mid_answer() {
  return ScriptedReply{.kind = ScriptedReply::Kind::reset_mid_answer};
}

class GeminiProviderTest : public ::testing::Test {
 protected:
  // With max_retries 3 a call makes at most 4 attempts, which is the count the "500 every time"
  // and unreachable-server cases expect. The 5 s timeout is long enough that only the timeout
  // tests reach it.
  GeminiSettings settings() const {
    GeminiSettings settings;
    settings.api_key = kKey;
    settings.model = "gemini-test";
    settings.timeout_seconds = 5;
    settings.retry = {
        .max_retries = 3, .initial_delay = milliseconds(5), .max_delay = milliseconds(20)};
    settings.base_url = server.base_url();
    return settings;
  }

  template <typename T>
  T run(asio::awaitable<T> task) {
    // Drives io until the awaitable finishes, then returns its value or rethrows its exception.
    return orvane::testing::run_awaitable(io, std::move(task));
  }

  // The message of the failure `task` ends with ("no failure" when it succeeds).
  template <typename T>
  std::string failure_of(asio::awaitable<T> task) {
    try {
      run(std::move(task));
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no failure";
  }

  // io is declared before server, so it is constructed first and can hand its executor to the
  // server. Members are destroyed in reverse order, so the server goes before the io_context it
  // uses.
  asio::io_context io;
  FakeGeminiServer server{io.get_executor()};
};

// The thought part is left out of the result: a plain call joins only the parts that are not
// thoughts, with no separator.
TEST_F(GeminiProviderTest, PlainCallSendsThePromptWithTheKeyInAHeader) {
  GeminiProvider provider(settings());
  server.script(orvane::testing::answer_reply(Json::array({
      Json{{"text", "Je pense d'abord."}, {"thought", true}},
      Json{{"text", "## Objectif\n"}},
      Json{{"text", "Résumer le fichier."}},
  })));
  EXPECT_EQ(run(provider.generate_content_with_retry("Analyse « ceci »")),
            "## Objectif\nRésumer le fichier.");

  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1beta/models/gemini-test:generateContent");
  EXPECT_EQ(request.header("x-goog-api-key"), kKey);
  EXPECT_EQ(request.header("content-type"), "application/json");
  // The Host header carries the port as well as the address.
  EXPECT_EQ(request.header("host"), "127.0.0.1:" + std::to_string(server.port()));
  const auto body = request.json();
  // The dumps are compared as whole strings, so any extra top-level key in the body fails the
  // test, such as generationConfig or tools.
  EXPECT_EQ(
      body.dump(),
      Json({{"contents",
             Json::array({Json{{"role", "user"},
                               {"parts", Json::array({Json{{"text", "Analyse « ceci »"}}})}}})}})
          .dump());
}

// The two scripted replies are consumed in order by the two calls. The second reply has no thought
// parts, so its reasoning is the empty string. Only the first request's body is inspected.
TEST_F(GeminiProviderTest, ThinkingAsksForThoughtsAndReturnsThemBesideTheAnswer) {
  GeminiProvider provider(settings());
  server.script(orvane::testing::answer_reply(Json::array({
      Json{{"text", "Le fichier lit "}, {"thought", true}},
      Json{{"text", "sa configuration."}, {"thought", true}},
      Json{{"text", "Réponse."}},
  })));
  server.script(orvane::testing::text_reply("Sans pensées."));
  const auto first = run(provider.generate_with_thinking("p"));
  EXPECT_EQ(first.answer, "Réponse.");
  EXPECT_EQ(first.reasoning, "Le fichier lit sa configuration.");
  const auto second = run(provider.generate_with_thinking("p"));
  EXPECT_EQ(second.answer, "Sans pensées.");
  EXPECT_EQ(second.reasoning, "");

  const auto body = server.requests().at(0).json();
  EXPECT_EQ(body["generationConfig"].dump(), R"({"thinkingConfig":{"includeThoughts":true}})");
  EXPECT_FALSE(body.contains("tools"));
}

// The first reply is JSON and parses against the schema. The second is prose, and its failure
// comes with no further request, so only 2 requests are recorded.
TEST_F(GeminiProviderTest, StructuredCallSendsTheSchemaAndParsesTheAnswer) {
  GeminiProvider provider(settings());
  const Json schema{{"type", "object"},
                    {"properties", Json{{"objective", Json{{"type", "string"}}}}},
                    {"required", Json::array({"objective"})}};
  server.script(orvane::testing::text_reply(R"({"objective": "Lire la configuration"})"));
  server.script(orvane::testing::text_reply("Voici l'analyse : objectif..."));
  EXPECT_EQ(run(provider.generate_structured("p", schema)),
            Json({{"objective", "Lire la configuration"}}));
  const auto failure = failure_of(provider.generate_structured("p", schema));
  EXPECT_TRUE(failure.starts_with("La réponse structurée de Gemini n'est pas du JSON valide"))
      << failure;
  EXPECT_EQ(server.requests().size(), 2u) << "a non-JSON answer is not retried";

  const auto config = server.requests().at(0).json()["generationConfig"];
  EXPECT_EQ(config["responseMimeType"], "application/json");
  EXPECT_EQ(config["responseJsonSchema"], schema);
}

// The answer's parts are mapped to the keys text, executable_code and code_output. The request
// enables the codeExecution tool and sends no generationConfig.
TEST_F(GeminiProviderTest, CodeExecutionEnablesTheToolAndMapsItsParts) {
  GeminiProvider provider(settings());
  server.script(orvane::testing::answer_reply(Json::array({
      Json{{"text", "Je mesure."}},
      Json{{"executableCode", Json{{"language", "PYTHON"}, {"code", "print(len('abc'))"}}}},
      Json{{"codeExecutionResult", Json{{"outcome", "OUTCOME_OK"}, {"output", "3\n"}}}},
  })));
  EXPECT_EQ(run(provider.generate_with_code_execution("p")),
            Json({{"text", "Je mesure."},
                  {"executable_code", "print(len('abc'))"},
                  {"code_output", "3\n"}}));
  const auto body = server.requests().at(0).json();
  EXPECT_EQ(body["tools"].dump(), R"([{"codeExecution":{}}])");
  EXPECT_FALSE(body.contains("generationConfig"));
}

// replies are scripted in order, and attempts is the number of requests the server must see,
// whether the call succeeds or fails.
struct RetryCase {
  std::string name;
  std::vector<ScriptedReply> replies;
  std::size_t attempts;
  std::string failure;  // empty: the call returns "ok"
};

TEST_F(GeminiProviderTest, RetriesTransientFailuresOnly) {
  // Cases that are transient are retried: 503, a reset mid-answer and 500. Every other case fails
  // after one request. In "500 every time", four 500s use up the first attempt plus 3 retries, and
  // the message ends with "(4 tentatives)".
  const RetryCase cases[] = {
      {"503 twice then success",
       {orvane::testing::error_reply(503, "UNAVAILABLE", "overloaded"),
        orvane::testing::error_reply(503, "UNAVAILABLE", "overloaded"),
        orvane::testing::text_reply("ok")},
       3,
       ""},
      {"a reset mid-answer then success",
       {reset_mid_answer(), orvane::testing::text_reply("ok")},
       2,
       ""},
      {"400",
       {orvane::testing::error_reply(400, "INVALID_ARGUMENT", "API key not valid.")},
       1,
       "Gemini a répondu HTTP 400 INVALID_ARGUMENT : API key not valid."},
      {"403",
       {orvane::testing::error_reply(403, "PERMISSION_DENIED", "Permission denied.")},
       1,
       "Gemini a répondu HTTP 403 PERMISSION_DENIED : Permission denied."},
      {"404",
       {orvane::testing::error_reply(404, "NOT_FOUND", "models/x is not found.")},
       1,
       "Gemini a répondu HTTP 404 NOT_FOUND : models/x is not found."},
      {"per-day quota 429",
       {orvane::testing::error_reply(429, "RESOURCE_EXHAUSTED", "Quota exceeded.", daily_quota())},
       1,
       "Gemini a répondu HTTP 429 RESOURCE_EXHAUSTED : Quota exceeded. (quota journalier épuisé : "
       "réessayez demain ou changez de formule)"},
      {"500 every time",
       {orvane::testing::error_reply(500, "INTERNAL", "boom"),
        orvane::testing::error_reply(500, "INTERNAL", "boom"),
        orvane::testing::error_reply(500, "INTERNAL", "boom"),
        orvane::testing::error_reply(500, "INTERNAL", "boom")},
       4,
       "Gemini a répondu HTTP 500 INTERNAL : boom (4 tentatives)"},
      {"a body that is not JSON",
       {ScriptedReply{.status = 200, .body = "<html>oops</html>"}},
       1,
       "La réponse de Gemini n'est pas du JSON valide : « <html>oops</html> »"},
      {"an answer cut with no text",
       {orvane::testing::answer_reply(Json::array(), "MAX_TOKENS")},
       1,
       "Gemini n'a renvoyé aucun texte (finishReason : MAX_TOKENS)"},
      {"a blocked prompt",
       {ScriptedReply{.status = 200, .body = R"({"promptFeedback":{"blockReason":"SAFETY"}})"}},
       1,
       "Gemini a bloqué la demande (blockReason : SAFETY)"},
      {"a key echoed by the server",
       {orvane::testing::error_reply(400, "INVALID_ARGUMENT",
                                     std::string("API key ") + kKey + " not valid.")},
       1,
       "Gemini a répondu HTTP 400 INVALID_ARGUMENT : API key *** not valid."},
  };
  // Each case gets a fresh server, so the request counts of earlier cases do not add up. All cases
  // share the fixture's io_context.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeGeminiServer fresh(io.get_executor());
    auto config = settings();
    config.base_url = fresh.base_url();
    GeminiProvider provider(config);
    for (const auto& reply : test.replies) fresh.script(reply);
    if (test.failure.empty()) {
      EXPECT_EQ(run(provider.generate_content_with_retry("p")), "ok");
    } else {
      EXPECT_EQ(failure_of(provider.generate_content_with_retry("p")), test.failure);
    }
    // The request count is checked on both paths, so a success that took extra attempts would fail
    // here.
    EXPECT_EQ(fresh.requests().size(), test.attempts);
  }
}

// Each case pairs a reply with whether it should fail as ModelAccessError. That applies to 401,
// 403, and a 400 whose ErrorInfo reason is API_KEY_INVALID. A plain 400 and a 404 should fail some
// other way.
TEST_F(GeminiProviderTest, RefusedCredentialsAreTheirOwnKindOfFailure) {
  const Json invalid_key = Json::array(
      {Json{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"}, {"reason", "API_KEY_INVALID"}}});
  const std::pair<ScriptedReply, bool> cases[] = {
      {orvane::testing::error_reply(401, "UNAUTHENTICATED", "no"), true},
      {orvane::testing::error_reply(403, "PERMISSION_DENIED", "no"), true},
      {orvane::testing::error_reply(400, "INVALID_ARGUMENT", "API key not valid.", invalid_key),
       true},
      {orvane::testing::error_reply(400, "INVALID_ARGUMENT", "bad request"), false},
      {orvane::testing::error_reply(404, "NOT_FOUND", "no model"), false},
  };
  for (const auto& [reply, refused] : cases) {
    SCOPED_TRACE(reply.status);
    FakeGeminiServer fresh(io.get_executor());
    auto config = settings();
    config.base_url = fresh.base_url();
    GeminiProvider provider(config);
    fresh.script(reply);
    bool access_error = false;
    // Handlers are tried in order, so ModelAccessError is checked before the broader
    // std::runtime_error. Catching the latter keeps the loop going for the cases that are not
    // refusals.
    try {
      run(provider.generate_content_with_retry("p"));
    } catch (const ModelAccessError&) {
      access_error = true;
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(access_error, refused);
  }
  // A missing key is reported as the same kind of failure as a refused one.
  auto keyless = settings();
  keyless.api_key.clear();
  GeminiProvider provider(keyless);
  EXPECT_THROW(run(provider.generate_content_with_retry("p")), ModelAccessError);
}

// The server asks for 0.3 s, well above the configured max_delay of 20 ms. The gap between the two
// requests as the server received them must still be at least 300 ms, so the server's delay wins
// over the backoff cap.
TEST_F(GeminiProviderTest, WaitsAtLeastTheDelayTheServerAsksFor) {
  GeminiProvider provider(settings());
  server.script(
      orvane::testing::error_reply(429, "RESOURCE_EXHAUSTED", "slow down", retry_info("0.3s")));
  server.script(orvane::testing::text_reply("ok"));
  EXPECT_EQ(run(provider.generate_content_with_retry("p")), "ok");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_GE(server.requests()[1].received_at - server.requests()[0].received_at, milliseconds(300));
}

// Delays past the clock's range too: they used to wrap and be retried at once.
TEST_F(GeminiProviderTest, GivesUpAtOnceWhenTheServerAsksToWaitPastTheTimeOut) {
  // With a 2 s timeout, every delay below is longer than the whole call may last. The provider
  // must fail after the single request without waiting: under 1.5 s, with a message that names the
  // 2 s limit.
  auto config = settings();
  config.timeout_seconds = 2;
  for (const std::string& delay :
       std::vector<std::string>{"60s", "10000000000s", std::string(400, '6') + "s"}) {
    // Only the first 20 characters go into the trace, because one delay is 401 characters long.
    SCOPED_TRACE(delay.substr(0, 20));
    GeminiProvider provider(config);
    // The fixture's server is reused across iterations, so its request count is compared against
    // the count taken before each call.
    const std::size_t before = server.requests().size();
    server.script(
        orvane::testing::error_reply(429, "RESOURCE_EXHAUSTED", "slow down", retry_info(delay)));
    const auto started = Clock::now();
    EXPECT_EQ(failure_of(provider.generate_content_with_retry("p")),
              "Gemini a répondu HTTP 429 RESOURCE_EXHAUSTED : slow down ; le délai de 2 s ne "
              "laisse pas le temps de réessayer");
    EXPECT_LT(Clock::now() - started, milliseconds(1500));
    EXPECT_EQ(server.requests().size(), before + 1);
  }
}

// The timeout bounds the whole call, retries included. In the second case a 503 and its backoff
// use part of the 0.4 s, yet the call must still end between 400 and 900 ms after it started.
TEST_F(GeminiProviderTest, TheWholeCallEndsWithinTheTimeOut) {
  const std::pair<std::string, std::vector<ScriptedReply>> cases[] = {
      {"silent server", {never_answer()}},
      {"a retry, then a silent server",
       {orvane::testing::error_reply(503, "UNAVAILABLE", "x"), never_answer()}},
  };
  for (const auto& [name, replies] : cases) {
    SCOPED_TRACE(name);
    FakeGeminiServer fresh(io.get_executor());
    auto config = settings();
    config.base_url = fresh.base_url();
    // A fractional timeout is accepted, and the message shows it as 0.4.
    config.timeout_seconds = 0.4;
    GeminiProvider provider(config);
    for (const auto& reply : replies) fresh.script(reply);
    const auto started = Clock::now();
    const auto failure = failure_of(provider.generate_content_with_retry("p"));
    const auto elapsed = Clock::now() - started;
    EXPECT_TRUE(failure.starts_with("Gemini n'a pas répondu dans le délai de 0.4 s")) << failure;
    EXPECT_GE(elapsed, milliseconds(400));
    EXPECT_LT(elapsed, milliseconds(400 + 500));
    // Waits until the server sees the client close the connection that timed out before the next
    // case starts.
    orvane::testing::run_until(io, [&] { return fresh.connections_closed_by_client() == 1; });
  }
}

// With max_retries 0 the reset cannot be retried, so it becomes the reported failure. The message
// names the host and port.
TEST_F(GeminiProviderTest, AResetMidAnswerIsReportedWhenNoRetryIsLeft) {
  auto config = settings();
  config.retry.max_retries = 0;
  GeminiProvider provider(config);
  server.script(reset_mid_answer());
  const auto failure = failure_of(provider.generate_content_with_retry("p"));
  EXPECT_TRUE(failure.starts_with("La connexion à 127.0.0.1:" + std::to_string(server.port()) +
                                  " a été coupée avant la fin de la réponse : "))
      << failure;
}

// One case waits on a silent server; the other waits out a Retry-After of 3 s after a 503.
// Cancellation is emitted once the first request has arrived. The future must then be ready within
// 500 ms, carrying a system_error that is_cancellation accepts, and no second request may be sent.
TEST_F(GeminiProviderTest, CancellationClosesTheConnectionAndPropagates) {
  const std::pair<std::string, ScriptedReply> cases[] = {
      {"waiting for the answer", never_answer()},
      {"waiting before a retry", ScriptedReply{.status = 503, .headers = {{"Retry-After", "3"}}}},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    FakeGeminiServer fresh(io.get_executor());
    auto config = settings();
    config.base_url = fresh.base_url();
    GeminiProvider provider(config);
    fresh.script(reply);
    asio::cancellation_signal signal;
    // co_spawn with use_future moves the coroutine's exception into the future.
    // bind_cancellation_slot ties the coroutine to signal.
    auto future = asio::co_spawn(io, provider.generate_content_with_retry("p"),
                                 asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    orvane::testing::run_until(io, [&] { return fresh.requests().size() == 1; });
    const auto cancelled_at = Clock::now();
    signal.emit(asio::cancellation_type::terminal);
    orvane::testing::run_until(
        io, [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_LT(Clock::now() - cancelled_at, milliseconds(500));
    try {
      future.get();
      ADD_FAILURE() << "not cancelled";
    } catch (const boost::system::system_error& error) {
      EXPECT_TRUE(is_cancellation(error)) << error.what();
    }
    // Only the never-answer case leaves a request outstanding on an open connection, so only there
    // is the client expected to close it.
    if (reply.kind == ScriptedReply::Kind::never_answer)
      orvane::testing::run_until(io, [&] { return fresh.connections_closed_by_client() == 1; });
    EXPECT_EQ(fresh.requests().size(), 1u);
  }
}

// Nothing is scripted and each call is expected to return "ok". Three calls made one after another
// must reuse a single kept connection.
TEST_F(GeminiProviderTest, SequentialCallsShareOneConnection) {
  GeminiProvider provider(settings());
  for (int call = 0; call < 3; ++call)
    EXPECT_EQ(run(provider.generate_content_with_retry("p")), "ok");
  EXPECT_EQ(server.connections_accepted(), 1u);
}

// The server is created and destroyed inside the block to obtain a port that nothing listens on. A
// refused connection is retried like a transient failure, so the message reports 4 attempts.
TEST_F(GeminiProviderTest, AnUnreachableServerIsRetriedThenReported) {
  std::string unreachable;
  std::string port;
  {
    const FakeGeminiServer gone(io.get_executor());
    unreachable = gone.base_url();
    port = std::to_string(gone.port());
  }
  auto config = settings();
  config.base_url = unreachable;
  GeminiProvider provider(config);
  EXPECT_EQ(
      failure_of(provider.generate_content_with_retry("p")),
      "Impossible de se connecter à 127.0.0.1:" + port + " : Connection refused (4 tentatives)");
}

// max_retries is 0, yet the second call succeeds. This shows that replacing a kept connection the
// server closed does not use up a retry. close_after_answer makes the server close after the first
// reply, hence 2 connections for 2 requests.
TEST_F(GeminiProviderTest, AKeptConnectionTheServerClosedIsReplacedWithoutARetry) {
  auto config = settings();
  config.retry.max_retries = 0;
  GeminiProvider provider(config);
  auto first = orvane::testing::text_reply("premier");
  first.close_after_answer = true;
  server.script(first);
  server.script(orvane::testing::text_reply("second"));
  EXPECT_EQ(run(provider.generate_content_with_retry("p")), "premier");
  // Let the server's close reach the client's kept connection.
  io.run_for(milliseconds(50));
  EXPECT_EQ(run(provider.generate_content_with_retry("p")), "second");
  EXPECT_EQ(server.connections_accepted(), 2u);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(GeminiProviderTest, FiftyConcurrentCallsEachGetTheirOwnAnswer) {
  GeminiProvider provider(settings());
  // The responder echoes each request's prompt, so every answer can be matched to the call that
  // sent it even when 50 calls interleave.
  server.set_responder([](const orvane::testing::RecordedRequest& request) {
    return orvane::testing::text_reply("réponse à " + request.prompt());
  });
  std::vector<std::future<std::string>> answers;
  for (int call = 0; call < 50; ++call)
    answers.push_back(
        asio::co_spawn(io, provider.generate_content_with_retry("appel " + std::to_string(call)),
                       asio::use_future));
  // Polls all futures without blocking while io runs, and stops once every one is ready.
  orvane::testing::run_until(io, [&] {
    return std::all_of(answers.begin(), answers.end(), [](auto& answer) {
      return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
  });
  for (int call = 0; call < 50; ++call)
    EXPECT_EQ(answers[call].get(), "réponse à appel " + std::to_string(call));
  EXPECT_EQ(server.requests().size(), 50u);
  // Once the burst is over, one more call must reuse one of the connections kept from the burst
  // rather than open another.
  const auto opened = server.connections_accepted();
  EXPECT_EQ(run(provider.generate_content_with_retry("encore")), "réponse à encore");
  EXPECT_EQ(server.connections_accepted(), opened) << "the kept connection is reused afterwards";
}

// There are three waves of eight concurrent calls, and each wave finishes before the next begins.
// 24 requests over 8 connections means the connections opened in the first wave are kept and
// reused by the later waves.
TEST_F(GeminiProviderTest, CallsEightAtATimeSettleOnEightConnections) {
  GeminiProvider provider(settings());
  for (int wave = 0; wave < 3; ++wave) {
    std::vector<std::future<std::string>> answers;
    for (int call = 0; call < 8; ++call)
      answers.push_back(
          asio::co_spawn(io, provider.generate_content_with_retry("p"), asio::use_future));
    orvane::testing::run_until(io, [&] {
      return std::all_of(answers.begin(), answers.end(), [](auto& answer) {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      });
    });
  }
  EXPECT_EQ(server.requests().size(), 24u);
  EXPECT_EQ(server.connections_accepted(), 8u);
}

// A missing key is caught before any connection is opened.
TEST_F(GeminiProviderTest, WithoutAKeyNothingIsSent) {
  auto config = settings();
  config.api_key.clear();
  GeminiProvider provider(config);
  EXPECT_EQ(failure_of(provider.generate_content_with_retry("p")),
            "Aucune clé d'API Gemini n'est configurée : donnez-la dans la configuration "
            "(ai_api_key)");
  EXPECT_EQ(server.connections_accepted(), 0u);
}

TEST_F(GeminiProviderTest, FactoryMakesTheProviderAndChecksItsSettings) {
  // The last argument is {base_url, ca_file}. An empty ca_file is accepted here.
  auto provider = create_ai_provider("gemini", kKey, "gemini-test", 5, 0, {server.base_url(), ""});
  EXPECT_EQ(run(provider->generate_content_with_retry("p")), "ok");
  const std::pair<std::string, std::function<void()>> rejected[] = {
      {"base_url:",
       [] {
         create_ai_provider("gemini", kKey, "m", 5, 0, {"http://example.com", ""});
       }},
      {"model:", [] { create_ai_provider("gemini", kKey, "a/b", 5, 0); }},
      {"timeout_seconds:", [] { create_ai_provider("gemini", kKey, "m", 0, 0); }},
      {"ca_file:",
       [] {
         create_ai_provider("gemini", kKey, "m", 5, 0, {"", "/nonexistent/ca.pem"});
       }},
      {"(known providers: gemini, offline, openai)",
       [] { create_ai_provider("other", kKey, "m", 5, 0); }},
  };
  for (const auto& [words, make] : rejected) {
    SCOPED_TRACE(words);
    try {
      make();
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace orvane
