/*
 * Drives McpServer through its text interface: each test hands JSON-RPC messages to handle() and
 * parses the optional answer, or, in StdioTransportTest, runs serve_stdio over files and parses
 * one answer per output line. The fixture gives every test a fresh sandbox root and a separate
 * outside directory. A symlink leads from the root into the outside directory, so the tests can
 * check that file tools refuse paths which only look as if they sit under the root. Servers are
 * built per test, read-only or with the write tool added.
 */
#include "host/mcp/mcp_server.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/mcp/stdio_transport.hpp"
#include "posix/unique_fd.hpp"
#include "skills/disk_tools.hpp"
#include "support/temp_dir.hpp"

namespace orvane::mcp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A server over a fresh root holding notes.txt, src/main.cpp and a link leading out of it.
class McpServerTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so the files and the escape link are made again
  // every time. Nothing is shared between tests.
  McpServerTest() {
    root.write("notes.txt", "first\nsecond\nthird\n");
    root.write("src/main.cpp", "int main() { return helper(); }\n");
    outside.write("secret.txt", "not for clients\n");
    fs::create_directory_symlink(outside.path(), root.path() / "escape");
  }

  // All tools share one SandboxValidator whose only allowed root is root. The bool paired with
  // each tool is true for read and search and false for write, matching the readOnlyHint values
  // the list test expects. The log callback captures this, so a server must not outlive its
  // fixture.
  McpServer make_server(bool allow_write) {
    auto sandbox = std::make_shared<SandboxValidator>(std::vector<fs::path>{root.path()});
    std::vector<McpTool> tools = {
        {std::make_shared<ReadFileSkill>(SkillFields{.sandbox = sandbox}), true},
        {std::make_shared<SearchFilesSkill>(SkillFields{.sandbox = sandbox}), true}};
    if (allow_write) {
      tools.push_back({std::make_shared<WriteFileSkill>(SkillFields{.sandbox = sandbox}), false});
    }
    // The server version given here is the one the initialize test expects back in serverInfo.
    return McpServer(std::move(tools), {.name = "orvane", .version = "9.9", .instructions = {}},
                     [this](std::string_view line) { logged.emplace_back(line); });
  }

  // The parsed answer to `message`; fails the test when none comes.
  static Json ask(McpServer& server, const Json& message) {
    // An empty optional means the server chose not to answer. That is right for notifications but
    // a failure here, where a null Json is returned after the failure is recorded.
    const auto answer = server.handle(message.dump());
    EXPECT_TRUE(answer.has_value()) << message.dump();
    return answer ? Json::parse(*answer) : Json();
  }

  // The id is always 7 and only "result" is returned, so any tool failure passed through here must
  // come back as a result with isError, not as a JSON-RPC error.
  static Json call(McpServer& server, std::string_view tool, Json arguments) {
    return ask(server, {{"jsonrpc", "2.0"},
                        {"id", 7},
                        {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}})
        .at("result");
  }

  // Tools are given absolute paths, built from the root so they pass or fail the sandbox check on
  // purpose.
  std::string abs(std::string_view relative) const { return (root.path() / relative).string(); }

  // The only directory the sandbox allows.
  TempDir root;
  // Kept out of the sandbox: reaching it by any path, link or ".." must be refused.
  TempDir outside;
  // Every line the server logs, in order.
  std::vector<std::string> logged;
};

// Each row pairs a raw message with the error code and the id the answer must carry. The id is
// echoed only when the message parsed as an object with an integer or string id. Unparsable text,
// batches, non-objects, a missing id and null, fractional or object ids all get a null id. A wrong
// jsonrpc field or a missing or non-string method gives -32600 under the real id, and an unknown
// method gives -32601. Bad params give -32602: an unknown tool, write_file on a server built
// without it, or arguments that are not an object.
TEST_F(McpServerTest, ProtocolFaultsGetJsonRpcErrorsUnderTheRightId) {
  McpServer server = make_server(false);
  struct Row {
    std::string message;
    int code;
    Json id;
  };
  // One million levels of nesting, which the row below expects to be refused as a parse error
  // rather than crash the process.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const std::vector<Row> rows = {
      {"not json", -32700, nullptr},
      // Nested past the bound: copying the params would have overflowed the stack.
      {R"({"jsonrpc":"2.0","id":12,"method":"ping","params":)" + deep + "}", -32700, nullptr},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", -32700, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"x\":\"\xff\"}", -32700, nullptr},
      {"[]", -32600, nullptr},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600, nullptr},
      {R"("ping")", -32600, nullptr},
      {R"({"jsonrpc":"2.0","method":"tools/list"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", -32600, nullptr},
      {R"({"id":3,"method":"ping"})", -32600, 3},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", -32600, 3},
      {R"({"jsonrpc":"2.0","id":"s","method":5})", -32600, "s"},
      {R"({"jsonrpc":"2.0","id":4})", -32600, 4},
      {R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})", -32601, 5},
      {R"({"jsonrpc":"2.0","id":6,"method":"ping","params":[1]})", -32602, 6},
      {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})", -32602, 7},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{}})", -32602, 8},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"delete_file"}})", -32602,
       9},
      {R"({"jsonrpc":"2.0","id":"w","method":"tools/call","params":{"name":"write_file","arguments":{"path":"x","content":"y"}}})",
       -32602, "w"},
      {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"read_file","arguments":["notes.txt"]}})",
       -32602, 10},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"read_file","arguments":"notes.txt"}})",
       -32602, 11},
  };
  // For every row there must be an answer, it must carry "error" and never "result", and its id
  // must follow the rules above.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message.substr(0, 200));
    const auto answer = server.handle(row.message);
    ASSERT_TRUE(answer.has_value());
    const Json parsed = Json::parse(*answer);
    EXPECT_EQ(parsed.at("jsonrpc"), "2.0");
    EXPECT_EQ(parsed.at("id"), row.id);
    EXPECT_EQ(parsed.at("error").at("code"), row.code);
    EXPECT_FALSE(parsed.contains("result"));
  }
  // Still serving after every fault.
  EXPECT_EQ(ask(server, {{"jsonrpc", "2.0"}, {"id", 99}, {"method", "ping"}}).at("result"),
            Json::object());
}

// Notifications have no id, and the last two messages are a client's answers to requests. None of
// them may produce a reply, so handle must return an empty optional.
TEST_F(McpServerTest, NotificationsAndClientAnswersGetNoAnswer) {
  McpServer server = make_server(false);
  for (const char* message :
       {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
        R"({"jsonrpc":"2.0","id":1,"result":{}})",
        R"({"jsonrpc":"2.0","id":2,"error":{"code":1,"message":"no"}})"}) {
    EXPECT_FALSE(server.handle(message).has_value()) << message;
  }
}

// A version the server knows is echoed back. Any other version, newer or older, gets the server's
// newest, and the client decides whether to go on.
TEST_F(McpServerTest, InitializeAgreesOnAVersion) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"},
      {"2099-01-01", "2025-11-25"},  // newer client: our newest
      {"2024-11-05", "2025-11-25"},  // older than we speak: our newest, the client decides
  };
  for (const auto& [asked, agreed] : rows) {
    // A fresh server per row, because initialize leaves the agreed version in the server, which
    // protocol_version() then reports.
    McpServer server = make_server(false);
    const Json result = ask(server, {{"jsonrpc", "2.0"},
                                     {"id", "init"},
                                     {"method", "initialize"},
                                     {"params",
                                      {{"protocolVersion", asked},
                                       {"capabilities", Json::object()},
                                       {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}})
                            .at("result");
    EXPECT_EQ(result.at("protocolVersion"), agreed) << asked;
    EXPECT_EQ(server.protocol_version(), agreed);
    EXPECT_TRUE(result.at("capabilities").contains("tools"));
    EXPECT_EQ(result.at("serverInfo").at("version"), "9.9");
  }
}

TEST_F(McpServerTest, ToolsListShowsSchemasAndOffersWriteOnlyWhenAllowed) {
  // The tool list must keep the order given in make_server, and write_file appears only when the
  // server was built with it.
  for (const bool allow_write : {false, true}) {
    SCOPED_TRACE(allow_write);
    McpServer server = make_server(allow_write);
    const Json tools = ask(server, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}})
                           .at("result")
                           .at("tools");
    std::vector<std::string> names;
    for (const Json& tool : tools) names.push_back(tool.at("name"));
    const std::vector<std::string> expected =
        allow_write ? std::vector<std::string>{"read_file", "search_files", "write_file"}
                    : std::vector<std::string>{"read_file", "search_files"};
    EXPECT_EQ(names, expected);

    // Index 0 is read_file only because make_server lists it first, and the checks below depend on
    // that order.
    const Json& read = tools.at(0);
    EXPECT_EQ(read.at("annotations").at("readOnlyHint"), true);
    EXPECT_EQ(read.at("inputSchema").at("type"), "object");
    EXPECT_EQ(read.at("inputSchema").at("required"), Json::array({"path"}));
    EXPECT_EQ(read.at("inputSchema").at("properties").at("start_line").at("type"), "integer");
    EXPECT_EQ(read.at("inputSchema").at("properties").at("start_line").at("default"), 1);
    EXPECT_EQ(tools.at(1).at("inputSchema").at("required"), Json::array({"pattern"}));
    if (allow_write) {
      const Json& write = tools.at(2);
      EXPECT_EQ(write.at("annotations").at("readOnlyHint"), false);
      EXPECT_EQ(write.at("inputSchema").at("required"), Json::array({"path", "content"}));
      EXPECT_EQ(write.at("inputSchema").at("properties").at("mode").at("enum"),
                Json::array({"overwrite", "append"}));
    }
  }
}

// start_line 2 skips the first line of notes.txt, so two lines come back both as text content and
// as lines_read in structuredContent.
TEST_F(McpServerTest, ReadAndSearchReturnTextAndStructuredContent) {
  McpServer server = make_server(false);
  const Json read = call(server, "read_file", {{"path", abs("notes.txt")}, {"start_line", 2}});
  EXPECT_EQ(read.at("isError"), false);
  EXPECT_EQ(read.at("content"), Json::array({{{"type", "text"}, {"text", "second\nthird\n"}}}));
  EXPECT_EQ(read.at("structuredContent").at("lines_read"), 2);

  // Only src/main.cpp contains "helper", so exactly one match is expected. Its path comes back
  // absolute, as abs builds it.
  const Json search = call(server, "search_files",
                           {{"pattern", "**/*.cpp"},
                            {"content_pattern", "helper"},
                            {"directory", root.path().string()}});
  EXPECT_EQ(search.at("isError"), false);
  EXPECT_EQ(search.at("structuredContent").at("total_matches"), 1);
  EXPECT_EQ(search.at("structuredContent").at("matches").at(0).at("path"), abs("src/main.cpp"));
}

// Sandbox refusals must say DENIED and every other failure ERROR. Either way the answer is a tool
// result with isError true and a non-empty explanation, never a protocol error. The three denied
// reads reach the same outside file directly, through the escape link and through "..".
TEST_F(McpServerTest, FailuresAreToolErrorsThatSayDeniedOrError) {
  McpServer server = make_server(true);
  struct Row {
    std::string tool;
    Json arguments;
    std::string status;
  };
  const std::vector<Row> rows = {
      {"read_file", {{"path", (outside.path() / "secret.txt").string()}}, "DENIED"},
      {"read_file", {{"path", abs("escape/secret.txt")}}, "DENIED"},
      {"read_file",
       {{"path", abs("../") + outside.path().filename().string() + "/secret.txt"}},
       "DENIED"},
      {"search_files", {{"pattern", "*"}, {"directory", abs("escape")}}, "DENIED"},
      {"write_file", {{"path", abs("escape/new.txt")}, {"content", "x"}}, "DENIED"},
      {"read_file", {{"path", abs("missing.txt")}}, "ERROR"},
      {"read_file", Json::object(), "ERROR"},  // required parameter missing
      {"read_file", {{"path", 42}}, "ERROR"},  // wrong kind: thrown by the skill
      {"search_files",
       {{"pattern", "*"}, {"content_pattern", "("}, {"directory", root.path().string()}},
       "ERROR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tool + " " + row.arguments.dump());
    const Json result = call(server, row.tool, row.arguments);
    EXPECT_EQ(result.at("isError"), true);
    EXPECT_EQ(result.at("structuredContent").at("status"), row.status);
    EXPECT_FALSE(result.at("content").at(0).at("text").get<std::string>().empty());
  }
  // The refused write through the link must not have created anything in the outside directory.
  EXPECT_FALSE(fs::exists(outside.path() / "new.txt"));
}

// The out directory does not exist before the call, so the write must create the missing parent
// before writing the file.
TEST_F(McpServerTest, WriteChangesOnlyTheNamedFileUnderTheRoot) {
  McpServer server = make_server(true);
  const Json written =
      call(server, "write_file", {{"path", abs("out/new.txt")}, {"content", "made\n"}});
  EXPECT_EQ(written.at("isError"), false);
  std::ifstream file(root.path() / "out/new.txt");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "made\n");
}

// serve_stdio over files: lines in, answers out.
class StdioTransportTest : public McpServerTest {
 protected:
  // Writes the input to a file and serves it from start to end of file. The inner block closes
  // both descriptors before the output is read back. Each output line must be exactly one JSON
  // answer, or Json::parse fails the test.
  std::vector<Json> serve(McpServer& server, const std::string& input,
                          std::size_t limit = kMaxMessageBytes) {
    const fs::path in = scratch.write("in", input);
    const fs::path out = scratch.path() / "out";
    {
      // O_CLOEXEC keeps these descriptors from leaking into any child process started during the
      // test.
      const posix::UniqueFd input_fd(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
      const posix::UniqueFd output_fd(
          ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      serve_stdio(server, input_fd.get(), output_fd.get(), limit);
    }
    std::ifstream answers(out);
    std::vector<Json> parsed;
    for (std::string line; std::getline(answers, line);) parsed.push_back(Json::parse(line));
    return parsed;
  }

  TempDir scratch;
};

// The input mixes a CRLF-ended line, blank and space-only lines, a notification, text that is not
// JSON, a tool call and a last line with no newline. Blank lines and the notification get no
// answer, which leaves four answers in input order.
TEST_F(StdioTransportTest, AnswersEachLineInOrderSkippingBlanksAndNotifications) {
  McpServer server = make_server(false);
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\r\n\n   \n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      "oops\n" +
      std::string(
          R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"read_file","arguments":{"path":")") +
      abs("notes.txt") +
      R"("}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"ping"})";  // the last line has no newline
  const std::vector<Json> answers = serve(server, input);
  // Five non-blank lines come in, and the notification gets no answer, so four answers go out.
  ASSERT_EQ(answers.size(), 4U);
  EXPECT_EQ(answers[0].at("result").at("protocolVersion"), "2025-06-18");
  EXPECT_EQ(answers[1].at("error").at("code"), -32700);
  EXPECT_EQ(answers[2].at("result").at("content").at(0).at("text"), "first\nsecond\nthird\n");
  EXPECT_EQ(answers[3].at("id"), 3);
}

TEST_F(StdioTransportTest, AnOversizedLineIsRefusedAndTheNextOneServed) {
  McpServer server = make_server(false);
  // Longer than one read, so the refusal happens while the line is still arriving.
  const std::string huge =
      R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")" + std::string(200'000, 'x') + "\"}\n";
  // The limit of 1000 bytes is far below the padded line, so it is refused with a parse error and
  // a null id. The line after it must still be read and answered.
  const std::vector<Json> answers = serve(server,
                                          huge + R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                                                 "\n",
                                          1000);
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[0].at("error").at("code"), -32700);
  EXPECT_EQ(answers[1].at("id"), 2);
  EXPECT_EQ(answers[1].at("result"), Json::object());
}

}  // namespace
}  // namespace orvane::mcp
