// openai_calls: makes the OpenAI-compatible provider send its calls, for the script test that
// compares them with what the official client sends.
//
//   openai_calls --base-url URL --model NAME --schema JSON --prompt TEXT
//
// Runs a plain, a thinking and a structured call (in that order), then the code-execution call,
// which must fail without sending anything. The key comes from OPENAI_API_KEY. Prints each
// answer or failure on its own line; exits 1 when a call that should answer fails.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

#include "host/providers/openai_provider.hpp"
#include "support/run_awaitable.hpp"

int main(int argc, char** argv) {
  orvane::OpenAISettings settings;
  std::string schema = "{}";
  std::string prompt;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--base-url") {
      settings.base_url = value;
    } else if (flag == "--model") {
      settings.model = value;
    } else if (flag == "--schema") {
      schema = value;
    } else if (flag == "--prompt") {
      prompt = value;
    } else {
      std::cerr << "openai_calls: unknown flag " << flag << '\n';
      return 2;
    }
  }
  if (const char* key = std::getenv("OPENAI_API_KEY")) settings.api_key = key;
  settings.timeout_seconds = 10;
  settings.retry.max_retries = 0;
  boost::asio::io_context io;
  // Nothing else keeps the loop busy between calls.
  const auto busy = boost::asio::make_work_guard(io);
  orvane::OpenAIProvider provider(settings);
  int status = 0;
  try {
    std::cout << "plain: "
              << orvane::testing::run_awaitable(io, provider.generate_content_with_retry(prompt))
              << '\n';
    const auto thinking =
        orvane::testing::run_awaitable(io, provider.generate_with_thinking(prompt));
    std::cout << "thinking: " << thinking.answer << " | " << thinking.reasoning << '\n';
    std::cout << "structured: "
              << orvane::testing::run_awaitable(
                     io, provider.generate_structured(prompt, orvane::Json::parse(schema)))
                     .dump()
              << '\n';
  } catch (const std::exception& error) {
    std::cout << "failed: " << error.what() << '\n';
    status = 1;
  }
  try {
    orvane::testing::run_awaitable(io, provider.generate_with_code_execution(prompt));
    std::cout << "code execution: answered\n";
    status = 1;
  } catch (const std::exception& error) {
    std::cout << "code execution: " << error.what() << '\n';
  }
  return status;
}
