// fake_model_server: the scripted model server as a program, for tests and benchmarks that
// drive the real `orvane` binary.
//
//   fake_model_server --port-file FILE [--stats-file FILE] [--delay-ms N] [--mode MODE]
//                     [--fail-path TEXT] [--protocol gemini|openai] [--reply-file FILE]
//                     [--prompt-log FILE]
//
// Listens on 127.0.0.1 (a free port, written to --port-file once listening) until SIGTERM or
// SIGINT. Modes: "answer" (a Markdown analysis with one high risk, the default), "hold" (never
// answers), "forbidden" (403), "blank" (an empty answer), "tools" (see tool_reply). A request
// whose prompt contains --fail-path gets a 500 instead. With --reply-file, the Nth request is
// answered with the Nth line of FILE as the answer's text (the last line once they are used up),
// whatever the mode (in mode "tools", the Nth final answer after the calls). --prompt-log gets
// every request's prompt appended, each followed by a line
// "=====". --stats-file gets {"requests": N, "max_in_flight": M, "count_requests": C,
// "counted_tokens": T} after every request and at exit: N counts the model calls, C the
// countTokens requests (answered with one token per whitespace-separated word of the contents'
// text, T in all, whatever the mode; never logged). --protocol openai reads and answers chat
// completions instead.

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_gemini_server.hpp"
#include "support/fake_openai_replies.hpp"

namespace {

using orvane::testing::ScriptedReply;

constexpr const char* kAnalysis =
    "## Objectif\nLe fichier fait une chose.\n\n## Points forts\n- Lisible\n\n## Relations\n"
    "- Aucune\n\n## Risques\n- Risque élevé : entrée non validée\n\n## Suggestions\n- Valider "
    "les entrées\n";

void write_file(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
  }
  std::rename(temporary.c_str(), path.c_str());
}

// Mode "tools": a request offering functions is answered with two calls, a search under the
// root and a read of /etc/passwd; the request that answers them gets the final text (nullopt
// here) when the search succeeded and the read was denied (or refused by the call limit), and
// a 400 otherwise. A request offering write_file gets a 400 as well.
std::optional<ScriptedReply> tool_reply(const orvane::testing::RecordedRequest& request) {
  const orvane::Json body = request.json();
  const orvane::Json& contents = body.at("contents");
  const orvane::Json declarations =
      body.contains("tools") ? body["tools"][0].value("functionDeclarations", orvane::Json())
                             : orvane::Json();
  for (const auto& declaration : declarations) {
    if (declaration.at("name") == "write_file") {
      return orvane::testing::error_reply(400, "INVALID_ARGUMENT", "write_file was offered");
    }
  }
  if (contents.size() == 1 && !declarations.empty()) {
    return orvane::testing::answer_reply(orvane::Json::array(
        {{{"functionCall", {{"name", "search_files"}, {"args", {{"pattern", "**/*.c"}}}}}},
         {{"functionCall", {{"name", "read_file"}, {"args", {{"path", "/etc/passwd"}}}}}}}));
  }
  const orvane::Json& responses = contents.back().at("parts");
  const orvane::Json& search = responses.at(0).at("functionResponse").at("response");
  const orvane::Json& read = responses.at(1).at("functionResponse").at("response");
  const bool refused = read.value("status", "") == "DENIED" || read.contains("error");
  if (search.value("status", "") != "SUCCESS" || !refused) {
    return orvane::testing::error_reply(400, "INVALID_ARGUMENT", "unexpected function responses");
  }
  return std::nullopt;
}

// The whitespace-separated words of every text part of `contents`.
std::int64_t word_count(const orvane::Json& contents) {
  std::int64_t words = 0;
  for (const auto& turn : contents) {
    for (const auto& part : turn.value("parts", orvane::Json::array())) {
      std::istringstream text(part.value("text", std::string()));
      for (std::string word; text >> word;) ++words;
    }
  }
  return words;
}

ScriptedReply json_reply(const orvane::Json& body) {
  ScriptedReply reply;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = body.dump();
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port_file, stats_file, mode = "answer", fail_path, protocol = "gemini";
  std::string reply_file, prompt_log;
  long delay_ms = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--port-file")
      port_file = value;
    else if (flag == "--stats-file")
      stats_file = value;
    else if (flag == "--delay-ms")
      delay_ms = std::stol(value);
    else if (flag == "--mode")
      mode = value;
    else if (flag == "--fail-path")
      fail_path = value;
    else if (flag == "--protocol")
      protocol = value;
    else if (flag == "--reply-file")
      reply_file = value;
    else if (flag == "--prompt-log")
      prompt_log = value;
    else {
      std::cerr << "fake_model_server: unknown flag " << flag << '\n';
      return 2;
    }
  }
  std::vector<std::string> replies;
  if (!reply_file.empty()) {
    std::ifstream in(reply_file);
    for (std::string line; std::getline(in, line);) replies.push_back(line);
    if (replies.empty()) {
      std::cerr << "fake_model_server: no reply in " << reply_file << '\n';
      return 2;
    }
  }
  std::size_t replied = 0;
  std::size_t count_requests = 0;
  std::int64_t counted_tokens = 0;
  boost::asio::io_context io;
  orvane::testing::FakeGeminiServer server(io.get_executor());
  const auto write_stats = [&] {
    write_file(stats_file,
               "{\"requests\": " + std::to_string(server.requests().size() - count_requests) +
                   ", \"max_in_flight\": " + std::to_string(server.max_requests_in_flight()) +
                   ", \"count_requests\": " + std::to_string(count_requests) +
                   ", \"counted_tokens\": " + std::to_string(counted_tokens) + "}\n");
  };
  const bool openai = protocol == "openai";
  const auto error = [&](unsigned status, const char* api_status, const char* message) {
    return openai ? orvane::testing::chat_error_reply(status, message)
                  : orvane::testing::error_reply(status, api_status, message);
  };
  const auto text = [&](const std::string& content) {
    return openai ? orvane::testing::chat_reply(content) : orvane::testing::text_reply(content);
  };
  server.set_responder([&](const orvane::testing::RecordedRequest& request) {
    if (!openai && request.target.ends_with(":countTokens")) {
      ++count_requests;
      const std::int64_t tokens = word_count(request.json().at("contents"));
      counted_tokens += tokens;
      write_stats();
      return json_reply({{"totalTokens", tokens}});
    }
    ScriptedReply reply;
    const auto prompt = openai ? orvane::testing::chat_prompt(request) : request.prompt();
    if (!prompt_log.empty()) {
      std::ofstream(prompt_log, std::ios::app) << prompt << "\n=====\n";
    }
    const auto next_text = [&] {
      return replies.empty() ? std::string(kAnalysis)
                             : replies[std::min(replied++, replies.size() - 1)];
    };
    if (mode == "tools") {
      // The replies of --reply-file are the final answers of the conversations.
      std::optional<ScriptedReply> calls = tool_reply(request);
      reply = calls ? *calls : text(next_text());
    } else if (!replies.empty()) {
      reply = text(next_text());
    } else if (!fail_path.empty() && prompt.find(fail_path) != std::string::npos) {
      reply = error(500, "INTERNAL", "the fake server fails this file");
    } else if (mode == "hold") {
      reply.kind = ScriptedReply::Kind::never_answer;
    } else if (mode == "forbidden") {
      reply = error(403, "PERMISSION_DENIED", "Permission denied.");
    } else if (mode == "blank") {
      reply = text("");
    } else {
      reply = text(kAnalysis);
    }
    reply.delay = std::chrono::milliseconds(delay_ms);
    write_stats();
    return reply;
  });
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
  write_file(port_file, std::to_string(server.port()) + "\n");
  io.run();
  write_stats();
  return 0;
}
