/*
 * Two provider layers. AccessGuard passes each call's ModelAccessError message to a callback and
 * rethrows the error. BlankAnswerGuard turns a blank plain or tool answer into a
 * std::runtime_error carrying kBlankAnswerMessage. Each factory returns a function that wraps one
 * provider in its guard.
 */
#include "host/model_gateway/run_guards.hpp"

#include <stdexcept>
#include <utility>

#include "host/model_gateway/forwarding_provider.hpp"
#include "text/unicode.hpp"

namespace orvane::model_gateway {
namespace {

namespace asio = boost::asio;

class AccessGuard final : public ForwardingProvider {
 public:
  AccessGuard(std::unique_ptr<AIProvider> inner, std::function<void(const std::string&)> on_refused)
      : ForwardingProvider(std::move(inner)), on_refused_(std::move(on_refused)) {}

  asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    co_return co_await guarded(inner().generate_content_with_retry(std::move(prompt)));
  }
  asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override {
    co_return co_await guarded(inner().generate_with_thinking(std::move(prompt)));
  }
  asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override {
    co_return co_await guarded(inner().generate_structured(std::move(prompt), std::move(schema)));
  }
  asio::awaitable<Json> generate_with_code_execution(std::string prompt) override {
    co_return co_await guarded(inner().generate_with_code_execution(std::move(prompt)));
  }
  asio::awaitable<ToolAnswer> generate_with_tools(std::string prompt,
                                                  ToolSession session) override {
    co_return co_await guarded(inner().generate_with_tools(std::move(prompt), std::move(session)));
  }

 private:
  // Only ModelAccessError is intercepted; other exceptions and results pass through, and the bare
  // throw keeps the error's type for callers above.
  template <typename T>
  asio::awaitable<T> guarded(asio::awaitable<T> call) {
    try {
      co_return co_await std::move(call);
    } catch (const ModelAccessError& error) {
      on_refused_(error.what());
      throw;
    }
  }

  std::function<void(const std::string&)> on_refused_;
};

// Checks only plain and tool answers; ForwardingProvider forwards thinking, structured and
// code-execution calls unchecked.
class BlankAnswerGuard final : public ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;

  asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    std::string answer = co_await inner().generate_content_with_retry(std::move(prompt));
    // Because it throws instead of returning, the caller gets no answer, so a layer that keeps
    // only returned answers keeps nothing blank.
    if (text::is_blank(answer)) throw std::runtime_error(kBlankAnswerMessage);
    co_return answer;
  }
  asio::awaitable<ToolAnswer> generate_with_tools(std::string prompt,
                                                  ToolSession session) override {
    ToolAnswer answer = co_await inner().generate_with_tools(std::move(prompt), std::move(session));
    if (text::is_blank(answer.text)) throw std::runtime_error(kBlankAnswerMessage);
    co_return answer;
  }
};

}  // namespace

ProviderLayer stop_on_refused_access(std::function<void(const std::string&)> on_refused) {
  // Each provider it wraps gets its own copy of the callback.
  return [on_refused = std::move(on_refused)](std::unique_ptr<AIProvider> inner) {
    return std::unique_ptr<AIProvider>(std::make_unique<AccessGuard>(std::move(inner), on_refused));
  };
}

ProviderLayer reject_blank_answers() {
  // The guard holds no state, so every provider gets an independent one.
  return [](std::unique_ptr<AIProvider> inner) {
    return std::unique_ptr<AIProvider>(std::make_unique<BlankAnswerGuard>(std::move(inner)));
  };
}

}  // namespace orvane::model_gateway
