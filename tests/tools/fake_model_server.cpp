// fake_model_server: the scripted model server as a program, for tests and benchmarks that
// drive the real `orvane` binary.
//
//   fake_model_server --port-file FILE [--stats-file FILE] [--delay-ms N] [--mode MODE]
//                     [--fail-path TEXT] [--reply-file FILE] [--prompt-log FILE]
//
// Listens on 127.0.0.1 (a free port, written to --port-file once listening) until SIGTERM or
// SIGINT. Modes: "answer" (a Markdown analysis with one high risk, the default), "hold" (never
// answers), "forbidden" (403), "blank" (an empty answer). A request whose prompt contains
// --fail-path gets a 500 instead. With --reply-file, the Nth request is answered with the Nth
// line of FILE as the answer's text (the last line once they are used up), whatever the mode.
// --prompt-log gets every request's prompt appended, each followed by a line "=====".
// --stats-file gets {"requests": N, "max_in_flight": M} after
// every request and at exit.

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/fake_gemini_server.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  std::string port_file, stats_file, mode = "answer", fail_path, reply_file, prompt_log;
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
  boost::asio::io_context io;
  orvane::testing::FakeGeminiServer server(io.get_executor());
  const auto write_stats = [&] {
    write_file(stats_file, "{\"requests\": " + std::to_string(server.requests().size()) +
                               ", \"max_in_flight\": " +
                               std::to_string(server.max_requests_in_flight()) + "}\n");
  };
  server.set_responder([&](const orvane::testing::RecordedRequest& request) {
    ScriptedReply reply;
    if (!prompt_log.empty()) {
      std::ofstream(prompt_log, std::ios::app) << request.prompt() << "\n=====\n";
    }
    if (!replies.empty()) {
      reply = orvane::testing::text_reply(replies[std::min(replied++, replies.size() - 1)]);
    } else if (!fail_path.empty() && request.prompt().find(fail_path) != std::string::npos) {
      reply = orvane::testing::error_reply(500, "INTERNAL", "the fake server fails this file");
    } else if (mode == "hold") {
      reply.kind = ScriptedReply::Kind::never_answer;
    } else if (mode == "forbidden") {
      reply = orvane::testing::error_reply(403, "PERMISSION_DENIED", "Permission denied.");
    } else if (mode == "blank") {
      reply = orvane::testing::text_reply("");
    } else {
      reply = orvane::testing::text_reply(kAnalysis);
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
