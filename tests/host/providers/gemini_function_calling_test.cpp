/*
 * Tests the Gemini provider's function-calling loop against a scripted fake server. Each scripted
 * reply answers one request in order, and the tests inspect both the returned ToolAnswer and the
 * JSON bodies the provider sent. The fixture's session() offers two functions whose runner records
 * every FunctionCall in received, which separates calls that ran from calls that were refused.
 * run() drives generate_with_tools to completion on the fixture's io_context.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "host/providers/gemini_provider.hpp"
#include "support/fake_gemini_server.hpp"
#include "support/run_awaitable.hpp"

namespace orvane {
namespace {

namespace asio = boost::asio;
using orvane::testing::answer_reply;
using orvane::testing::FakeGeminiServer;
using orvane::testing::text_reply;

// The id key is added only when one is given, so tests can mimic a model that sends calls without
// ids.
Json call_part(std::string name, Json args, std::string id = {}) {
  Json call = {{"name", std::move(name)}, {"args", std::move(args)}};
  if (!id.empty()) call["id"] = std::move(id);
  return {{"functionCall", std::move(call)}};
}

class GeminiFunctionCallingTest : public ::testing::Test {
 protected:
  // Points the provider at the fake server's base_url with a short timeout, so a broken exchange
  // fails instead of hanging.
  GeminiSettings settings() const {
    GeminiSettings settings;
    settings.api_key = "test-key-5f3a";
    settings.model = "gemini-test";
    settings.timeout_seconds = 5;
    settings.base_url = server.base_url();
    return settings;
  }

  // Functions `read_file` and `search_files`; the runner records each call and answers with
  // {"seen": <name>}.
  ToolSession session(int max_calls) {
    // Both functions share one schema that requires a string path. The first test checks that it
    // is sent under parametersJsonSchema.
    const Json schema = {{"type", "object"},
                         {"properties", {{"path", {{"type", "string"}}}}},
                         {"required", {"path"}}};
    return ToolSession{.functions = {{"read_file", "Read the contents of a file", schema},
                                     {"search_files", "Search for files", schema}},
                       .run =
                           [this](const FunctionCall& call) {
                             // received lists the calls in the order they ran, which the tests
                             // compare with answer.calls.
                             received.push_back(call);
                             return Json{{"seen", call.name}};
                           },
                       .max_calls = max_calls};
  }

  // Each run builds a new provider, so no state carries over between tests.
  ToolAnswer run(ToolSession tools) {
    GeminiProvider provider(settings());
    return orvane::testing::run_awaitable(
        io, provider.generate_with_tools("Review main.cpp", std::move(tools)));
  }

  asio::io_context io;
  // Declared after io because it is built from io's executor, and members are initialized in
  // declaration order.
  FakeGeminiServer server{io.get_executor()};
  std::vector<FunctionCall> received;
};

// Three exchanges: two turns of calls and a final text. Each later request must carry the whole
// conversation so far.
TEST_F(GeminiFunctionCallingTest, RunsEachCallAndSendsTheModelsTurnBackUnchanged) {
  // The first turn carries a thought signature, which must come back byte for byte.
  const Json first_parts = Json::array(
      {{{"functionCall", {{"name", "read_file"}, {"args", {{"path", "util.hpp"}}}, {"id", "c1"}}},
        {"thoughtSignature", "c2lnbmF0dXJl"}}});
  server.script(answer_reply(first_parts));
  server.script(answer_reply(Json::array(
      {call_part("search_files", {{"path", "a"}}), call_part("read_file", {{"path", "b"}})})));
  server.script(text_reply("BUG: none"));

  // A limit of 8 leaves room for all three calls, so none is refused.
  const ToolAnswer answer = run(session(8));
  EXPECT_EQ(answer.text, "BUG: none");
  // One request per model turn: two turns of calls plus the final text.
  EXPECT_EQ(answer.model_requests, 3);
  ASSERT_EQ(answer.calls.size(), 3U);
  ASSERT_EQ(received.size(), 3U);
  EXPECT_EQ(received[0].name, "read_file");
  EXPECT_EQ(received[0].id, "c1");
  EXPECT_EQ(received[0].arguments, Json({{"path", "util.hpp"}}));
  EXPECT_EQ(received[1].name, "search_files");
  EXPECT_EQ(received[2].arguments, Json({{"path", "b"}}));

  const auto& requests = server.requests();
  ASSERT_EQ(requests.size(), 3U);
  const Json first = requests[0].json();
  EXPECT_EQ(first.at("contents").size(), 1U);
  EXPECT_EQ(first.at("contents")[0].at("parts")[0].at("text"), "Review main.cpp");
  const Json& declaration = first.at("tools")[0].at("functionDeclarations")[0];
  EXPECT_EQ(declaration.at("name"), "read_file");
  EXPECT_EQ(declaration.at("description"), "Read the contents of a file");
  EXPECT_EQ(declaration.at("parametersJsonSchema").at("required"), Json::array({"path"}));
  // With calls still allowed, the first request leaves the choice to the model (mode AUTO).
  EXPECT_EQ(first.at("toolConfig").at("functionCallingConfig").at("mode"), "AUTO");

  const Json second = requests[1].json();
  ASSERT_EQ(second.at("contents").size(), 3U);
  // The model turn is compared whole against first_parts, so any change to its parts, including
  // the signature, fails.
  EXPECT_EQ(second.at("contents")[1], Json({{"role", "model"}, {"parts", first_parts}}));
  EXPECT_EQ(
      second.at("contents")[2],
      Json({{"role", "user"},
            {"parts",
             {{{"functionResponse",
                {{"name", "read_file"}, {"response", {{"seen", "read_file"}}}, {"id", "c1"}}}}}}}));

  // Both calls of one turn are answered in one user turn, in their order, without ids when the
  // model gave none.
  const Json third = requests[2].json();
  // Five contents: the prompt, the first model turn and its responses, then the second model turn
  // and its responses.
  ASSERT_EQ(third.at("contents").size(), 5U);
  const Json& responses = third.at("contents")[4].at("parts");
  ASSERT_EQ(responses.size(), 2U);
  EXPECT_EQ(responses[0].at("functionResponse").at("name"), "search_files");
  EXPECT_FALSE(responses[0].at("functionResponse").contains("id"));
  EXPECT_EQ(responses[1].at("functionResponse").at("name"), "read_file");
}

// With a limit of 1, the second call of the same turn is recorded but not run. It gets an error
// response, and the next request switches tools off.
TEST_F(GeminiFunctionCallingTest, CallsPastTheLimitAreRefusedAndToolsTurnedOff) {
  server.script(answer_reply(Json::array(
      {call_part("read_file", {{"path", "a"}}), call_part("read_file", {{"path", "b"}})})));
  server.script(text_reply("done"));

  const ToolAnswer answer = run(session(1));
  EXPECT_EQ(answer.text, "done");
  ASSERT_EQ(received.size(), 1U);
  // answer.calls holds refused calls too, so it can be longer than received.
  ASSERT_EQ(answer.calls.size(), 2U);
  EXPECT_TRUE(answer.calls[0].ran);
  EXPECT_FALSE(answer.calls[1].ran);
  EXPECT_NE(answer.calls[1].response.at("error").get<std::string>().find("limit"),
            std::string::npos);
  const Json last = server.requests().back().json();
  // The last request, the one that produced "done", was sent with mode NONE.
  EXPECT_EQ(last.at("toolConfig").at("functionCallingConfig").at("mode"), "NONE");
}

TEST_F(GeminiFunctionCallingTest, CallsMadeAfterToolsWereTurnedOffAreNotRun) {
  // With no call allowed the first request already says NONE; a model that calls anyway gets
  // nothing run, and an answer with no text is a failure, not an empty review.
  server.script(answer_reply(Json::array({call_part("read_file", {{"path", "a"}})})));
  GeminiProvider provider(settings());
  // Only one reply is scripted. It holds a call and no text, and that is what makes generation
  // throw.
  EXPECT_THROW(orvane::testing::run_awaitable(io, provider.generate_with_tools("p", session(0))),
               std::runtime_error);
  EXPECT_TRUE(received.empty());
  // The request was sent before the failure, and already with mode NONE because the limit is zero.
  EXPECT_EQ(server.requests()[0].json().at("toolConfig").at("functionCallingConfig").at("mode"),
            "NONE");
}

}  // namespace
}  // namespace orvane
