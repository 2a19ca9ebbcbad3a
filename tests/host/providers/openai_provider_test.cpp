#include "host/providers/openai_provider.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include "core/cancellation.hpp"
#include "host/providers/provider_factory.hpp"
#include "models/file_analysis_result.hpp"
#include "models/record.hpp"
#include "support/fake_gemini_server.hpp"
#include "support/fake_openai_replies.hpp"
#include "support/run_awaitable.hpp"

namespace orvane {
namespace {

namespace asio = boost::asio;
using orvane::testing::chat_error_reply;
using orvane::testing::chat_reply;
using orvane::testing::FakeGeminiServer;
using orvane::testing::ScriptedReply;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kOpenAIKey = "sk-test-7c1d9e";

class OpenAIProviderTest : public ::testing::Test {
 protected:
  OpenAIProviderTest() {
    server.set_responder([](const auto&) { return chat_reply("ok"); });
  }

  OpenAISettings settings(const FakeGeminiServer& on) const {
    OpenAISettings settings;
    settings.api_key = kOpenAIKey;
    settings.model = "qwen3:8b";
    settings.timeout_seconds = 5;
    settings.retry = {
        .max_retries = 3, .initial_delay = milliseconds(5), .max_delay = milliseconds(20)};
    settings.base_url = on.base_url() + "/v1";
    return settings;
  }
  OpenAISettings settings() const { return settings(server); }

  template <typename T>
  T run(asio::awaitable<T> task) {
    return orvane::testing::run_awaitable(io, std::move(task));
  }

  template <typename T>
  std::string failure_of(asio::awaitable<T> task) {
    try {
      run(std::move(task));
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no failure";
  }

  asio::io_context io;
  FakeGeminiServer server{io.get_executor()};
};

TEST_F(OpenAIProviderTest, PlainCallPostsOneUserMessageWithTheKeyAsBearer) {
  auto context = std::make_shared<ProviderContext>();
  auto config = settings();
  config.context = context;
  OpenAIProvider provider(config);
  server.script(chat_reply("## Objectif\nRésumer le fichier."));
  EXPECT_EQ(run(provider.generate_content_with_retry("Analyse « ceci »")),
            "## Objectif\nRésumer le fichier.");

  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/chat/completions");
  EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kOpenAIKey);
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(
      request.json().dump(),
      Json({{"model", "qwen3:8b"},
            {"messages", Json::array({Json{{"role", "user"}, {"content", "Analyse « ceci »"}}})}})
          .dump());
  EXPECT_EQ(context->usage().totals().tokens,
            (TokenUsage{.prompt = 7, .candidates = 5, .total = 12}));
}

TEST_F(OpenAIProviderTest, ThinkingReturnsTheReasoningInEitherForm) {
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string answer;
    std::string reasoning;
  };
  const Case cases[] = {
      {"reasoning_content", chat_reply("Réponse.", Json{{"reasoning_content", "Je lis."}}),
       "Réponse.", "Je lis."},
      {"a think block", chat_reply("<think>\nJe lis d'abord.\n</think>\n\nRéponse."), "Réponse.",
       "Je lis d'abord."},
      {"no reasoning", chat_reply("Réponse."), "Réponse.", ""},
      {"a think tag later in the text is the answer's",
       chat_reply("Réponse avec <think>x</think>."), "Réponse avec <think>x</think>.", ""},
  };
  OpenAIProvider provider(settings());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    server.script(test.reply);
    const auto answer = run(provider.generate_with_thinking("p"));
    EXPECT_EQ(answer.answer, test.answer);
    EXPECT_EQ(answer.reasoning, test.reasoning);
  }
  server.script(chat_reply("<think>secret</think>Texte."));
  EXPECT_EQ(run(provider.generate_content_with_retry("p")), "Texte.")
      << "a plain call keeps the reasoning out of the answer";
}

TEST_F(OpenAIProviderTest, StructuredCallSendsAStrictNestedSchemaAndTheRecordChecksTheAnswer) {
  OpenAIProvider provider(settings());
  const Json schema = record::json_schema<FileAnalysisResult>();
  const Json good{{"summary", "Chargeur."},
                  {"objective", "Lire un fichier JSON."},
                  {"metrics", Json{{"lines_of_code", 4},
                                   {"function_count", 1},
                                   {"class_count", 0},
                                   {"cyclomatic_complexity", 1}}}};
  server.script(chat_reply(good.dump()));
  const auto answer = run(provider.generate_structured("p", schema));
  EXPECT_EQ(record::from_json<FileAnalysisResult>(answer).objective, "Lire un fichier JSON.");
  EXPECT_EQ(server.requests().at(0).json()["response_format"],
            Json({{"type", "json_schema"},
                  {"json_schema", Json{{"name", "answer"},
                                       {"schema", openai::strict_schema(schema)},
                                       {"strict", true}}}}));

  // A server that ignored the schema: JSON of another shape, then no JSON at all.
  server.script(chat_reply(R"({"summary": 3, "objective": "x"})"));
  const auto loose = run(provider.generate_structured("p", schema));
  try {
    record::from_json<FileAnalysisResult>(loose);
    ADD_FAILURE() << "accepted";
  } catch (const ValidationError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("summary"), std::string::npos) << message;
    EXPECT_NE(message.find("metrics"), std::string::npos) << message;
  }
  server.script(chat_reply("Voici l'analyse : ..."));
  const auto failure = failure_of(provider.generate_structured("p", schema));
  EXPECT_TRUE(failure.starts_with(
      "La réponse structurée du serveur compatible OpenAI n'est pas du JSON valide"))
      << failure;
}

TEST_F(OpenAIProviderTest, CodeExecutionFailsAtOnceNamingTheProvider) {
  OpenAIProvider provider(settings());
  const auto failure = failure_of(provider.generate_with_code_execution("p"));
  EXPECT_NE(failure.find("fournisseur openai"), std::string::npos) << failure;
  EXPECT_NE(failure.find("exécution de code"), std::string::npos) << failure;
  EXPECT_EQ(server.connections_accepted(), 0u);
}

TEST_F(OpenAIProviderTest, UsageGoesToTheLedgerAndIsEstimatedWhenTheServerGivesNone) {
  auto context = std::make_shared<ProviderContext>();
  auto config = settings();
  config.context = context;
  OpenAIProvider provider(config);
  server.script(chat_reply("Réponse.", Json{{"reasoning_content", "Pensée."}},
                           Json{{"prompt_tokens", 100},
                                {"completion_tokens", 30},
                                {"total_tokens", 130},
                                {"prompt_tokens_details", Json{{"cached_tokens", 64}}},
                                {"completion_tokens_details", Json{{"reasoning_tokens", 20}}}}));
  run(provider.generate_with_thinking("p"));
  EXPECT_EQ(
      context->usage().totals().tokens,
      (TokenUsage{.prompt = 100, .cached = 64, .candidates = 10, .thoughts = 20, .total = 130}));

  auto estimating = std::make_shared<ProviderContext>();
  config.context = estimating;
  OpenAIProvider quiet(config);
  server.script(chat_reply("12345678", Json::object(), Json()));
  run(quiet.generate_content_with_retry(std::string(40, 'x')));
  EXPECT_EQ(estimating->usage().totals().tokens,
            (TokenUsage{.prompt = 10, .candidates = 2, .total = 12, .estimated_answers = 1}));
}

struct FailureCase {
  std::string name;
  std::vector<ScriptedReply> replies;
  std::size_t attempts;
  std::string failure;  // empty: the call returns "ok"
};

TEST_F(OpenAIProviderTest, RetriesTransientFailuresAndReportsTheOthers) {
  const FailureCase cases[] = {
      {"500 then success", {chat_error_reply(500, "boom"), chat_reply("ok")}, 2, ""},
      {"429 then success",
       {ScriptedReply{.status = 429, .headers = {{"Retry-After", "0"}}}, chat_reply("ok")},
       2,
       ""},
      {"500 every time",
       {chat_error_reply(500, "boom"), chat_error_reply(500, "boom"), chat_error_reply(500, "boom"),
        chat_error_reply(500, "boom")},
       4,
       "Le serveur compatible OpenAI a répondu HTTP 500 Internal Server Error : boom (4 "
       "tentatives)"},
      {"404 model not found",
       {chat_error_reply(404, "model 'x' not found", "not_found_error")},
       1,
       "Le serveur compatible OpenAI a répondu HTTP 404 Not Found : model 'x' not found"},
      {"an exhausted balance",
       {ScriptedReply{.status = 429,
                      .body = R"({"error":{"message":"You exceeded your current quota.",)"
                              R"("type":"insufficient_quota","code":"insufficient_quota"}})"}},
       1,
       "Le serveur compatible OpenAI a répondu HTTP 429 Too Many Requests : You exceeded your "
       "current quota. (quota épuisé : attendre ne suffira pas)"},
      {"an error as a bare string",
       {ScriptedReply{.status = 400, .body = R"({"error":"context too long"})"}},
       1,
       "Le serveur compatible OpenAI a répondu HTTP 400 Bad Request : context too long"},
      {"a body that is not JSON",
       {ScriptedReply{.status = 200, .body = "<html>oops</html>"}},
       1,
       "La réponse du serveur compatible OpenAI n'est pas du JSON valide : « <html>oops</html> »"},
      {"an empty answer cut by the length limit",
       {chat_reply("", Json::object(), Json{{"prompt_tokens", 1}}, "length")},
       1,
       "Le serveur compatible OpenAI n'a renvoyé aucun texte (finish_reason : length)"},
      {"only reasoning, never closed",
       {chat_reply("<think>je réfléchis encore")},
       1,
       "Le serveur compatible OpenAI n'a renvoyé aucun texte (finish_reason : stop)"},
      {"a key echoed by the server",
       {chat_error_reply(400, std::string("Incorrect API key provided: ") + kOpenAIKey,
                         "invalid_request_error")},
       1,
       "Le serveur compatible OpenAI a répondu HTTP 400 Bad Request : Incorrect API key "
       "provided: ***"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeGeminiServer fresh(io.get_executor());
    OpenAIProvider provider(settings(fresh));
    for (const auto& reply : test.replies) fresh.script(reply);
    if (test.failure.empty()) {
      EXPECT_EQ(run(provider.generate_content_with_retry("p")), "ok");
    } else {
      EXPECT_EQ(failure_of(provider.generate_content_with_retry("p")), test.failure);
    }
    EXPECT_EQ(fresh.requests().size(), test.attempts);
  }
}

TEST_F(OpenAIProviderTest, WaitsTheRetryAfterDelayAndGivesUpWhenItPassesTheTimeOut) {
  OpenAIProvider provider(settings());
  server.script(ScriptedReply{.status = 429, .headers = {{"Retry-After", "1"}}});
  EXPECT_EQ(run(provider.generate_content_with_retry("p")), "ok");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_GE(server.requests()[1].received_at - server.requests()[0].received_at,
            milliseconds(1000));

  auto config = settings();
  config.timeout_seconds = 2;
  OpenAIProvider impatient(config);
  server.script(ScriptedReply{.status = 429, .headers = {{"Retry-After", "60"}}});
  EXPECT_EQ(failure_of(impatient.generate_content_with_retry("p")),
            "Le serveur compatible OpenAI a répondu HTTP 429 Too Many Requests ; le délai de 2 s "
            "ne laisse pas le temps de réessayer");
}

TEST_F(OpenAIProviderTest, RefusedCredentialsStopTheRun) {
  for (const unsigned status : {401u, 403u}) {
    SCOPED_TRACE(status);
    FakeGeminiServer fresh(io.get_executor());
    OpenAIProvider provider(settings(fresh));
    fresh.script(chat_error_reply(status, "Invalid key " + std::string(kOpenAIKey)));
    try {
      run(provider.generate_content_with_retry("p"));
      ADD_FAILURE() << "no failure";
    } catch (const ModelAccessError& error) {
      EXPECT_EQ(std::string(error.what()).find(kOpenAIKey), std::string::npos) << error.what();
    }
    EXPECT_EQ(fresh.requests().size(), 1u);
  }
}

TEST_F(OpenAIProviderTest, AKeyIsOptionalForAServerButRequiredForOpenAIsOwnEndpoint) {
  auto local = settings();
  local.api_key.clear();
  OpenAIProvider provider(local);
  EXPECT_EQ(run(provider.generate_content_with_retry("p")), "ok");
  EXPECT_EQ(server.requests().at(0).header("authorization"), "");

  auto hosted = settings();
  hosted.api_key.clear();
  hosted.base_url.clear();
  OpenAIProvider keyless(hosted);
  EXPECT_THROW(run(keyless.generate_content_with_retry("p")), ModelAccessError);
}

TEST_F(OpenAIProviderTest, TheWholeCallEndsWithinTheTimeOut) {
  auto config = settings();
  config.timeout_seconds = 0.4;
  OpenAIProvider provider(config);
  server.script(chat_error_reply(503, "loading model"));
  server.script(ScriptedReply{.kind = ScriptedReply::Kind::never_answer});
  const auto started = Clock::now();
  const auto failure = failure_of(provider.generate_content_with_retry("p"));
  const auto elapsed = Clock::now() - started;
  EXPECT_EQ(failure,
            "Le serveur compatible OpenAI n'a pas répondu dans le délai de 0.4 s (2 "
            "tentatives)");
  EXPECT_GE(elapsed, milliseconds(400));
  EXPECT_LT(elapsed, milliseconds(400 + 500));
  orvane::testing::run_until(io, [&] { return server.connections_closed_by_client() == 1; });
}

TEST_F(OpenAIProviderTest, CancellationClosesTheConnectionAndPropagates) {
  OpenAIProvider provider(settings());
  server.script(ScriptedReply{.kind = ScriptedReply::Kind::never_answer});
  asio::cancellation_signal signal;
  auto future = asio::co_spawn(io, provider.generate_content_with_retry("p"),
                               asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  orvane::testing::run_until(io, [&] { return server.requests().size() == 1; });
  signal.emit(asio::cancellation_type::terminal);
  orvane::testing::run_until(
      io, [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  try {
    future.get();
    ADD_FAILURE() << "not cancelled";
  } catch (const boost::system::system_error& error) {
    EXPECT_TRUE(is_cancellation(error)) << error.what();
  }
  orvane::testing::run_until(io, [&] { return server.connections_closed_by_client() == 1; });
}

TEST_F(OpenAIProviderTest, FactoryMakesTheProviderAndChecksItsSettings) {
  auto provider = create_ai_provider("openai", "", "llama", 5, 0, {server.base_url() + "/v1", ""});
  EXPECT_EQ(run(provider->generate_content_with_retry("p")), "ok");
  EXPECT_EQ(server.requests().at(0).target, "/v1/chat/completions");
  const std::pair<std::string, std::function<void()>> rejected[] = {
      {"base_url:",
       [] {
         create_ai_provider("openai", "", "m", 5, 0, {"http://192.168.1.20:11434/v1", ""});
       }},
      {"model:",
       [] {
         create_ai_provider("openai", "", "", 5, 0, {"http://127.0.0.1:1/v1", ""});
       }},
      {"timeout_seconds:",
       [] {
         create_ai_provider("openai", "", "m", 0, 0, {"http://127.0.0.1:1/v1", ""});
       }},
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

// A function-calling conversation: the model's tool_calls are run, sent back as "tool" messages
// after the assistant turn as received, and the final text is the answer; past the limit a call
// is refused, not run, and the next request turns calls off.
TEST_F(OpenAIProviderTest, ToolCallsAreRunAndSentBackUntilTheModelAnswers) {
  const Json schema = {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}};
  std::vector<FunctionCall> received;
  const auto session = [&](int max_calls) {
    return ToolSession{.functions = {{"read_file", "Read a file", schema}},
                       .run =
                           [&received](const FunctionCall& call) {
                             received.push_back(call);
                             return Json{{"seen", call.arguments.value("path", "")}};
                           },
                       .max_calls = max_calls};
  };
  const auto tool_call = [](const std::string& id, const std::string& arguments) {
    return Json{{"id", id},
                {"type", "function"},
                {"function", {{"name", "read_file"}, {"arguments", arguments}}}};
  };
  const auto call_reply = [&](const std::string& id, const std::string& arguments) {
    return chat_reply("", {{"tool_calls", Json::array({tool_call(id, arguments)})}});
  };
  OpenAIProvider provider(settings());
  server.script(call_reply("call_1", R"({"path": "util.h"})"));
  server.script(chat_reply("## Objectif\nLu."));
  const ToolAnswer answer = run(provider.generate_with_tools("Review main.c", session(8)));
  EXPECT_EQ(answer.text, "## Objectif\nLu.");
  EXPECT_EQ(answer.model_requests, 2);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].id, "call_1");
  EXPECT_EQ(received[0].arguments, (Json{{"path", "util.h"}}));
  ASSERT_EQ(server.requests().size(), 2u);
  const Json first = server.requests()[0].json();
  EXPECT_EQ(first["tool_choice"], "auto");
  EXPECT_EQ(first["tools"][0]["type"], "function");
  EXPECT_EQ(first["tools"][0]["function"]["name"], "read_file");
  EXPECT_EQ(first["tools"][0]["function"]["parameters"], schema);
  const Json second = server.requests()[1].json();
  ASSERT_EQ(second["messages"].size(), 3u);
  EXPECT_EQ(second["messages"][1]["role"], "assistant");
  EXPECT_EQ(second["messages"][1]["tool_calls"][0]["id"], "call_1");
  EXPECT_EQ(
      second["messages"][2],
      (Json{{"role", "tool"}, {"tool_call_id", "call_1"}, {"content", R"({"seen":"util.h"})"}}));

  // Limit 1: the second call of the round is refused and the next request allows none.
  received.clear();
  server.script(chat_reply(
      "", {{"tool_calls",
            Json::array({tool_call("a", "not json"), tool_call("b", R"({"path": "y"})")})}}));
  server.script(chat_reply("fin"));
  const ToolAnswer limited = run(provider.generate_with_tools("p", session(1)));
  EXPECT_EQ(limited.text, "fin");
  ASSERT_EQ(limited.calls.size(), 2u);
  EXPECT_TRUE(limited.calls[0].ran);
  EXPECT_FALSE(limited.calls[1].ran);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].arguments, Json::object());  // arguments that are not JSON: none
  EXPECT_EQ(server.requests().back().json()["tool_choice"], "none");
}

}  // namespace
}  // namespace orvane
