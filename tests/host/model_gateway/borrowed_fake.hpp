#pragma once
// A FakeAIProvider handed to a layer, which takes its provider by unique pointer, while the
// test keeps the fake to look at its calls.

#include <memory>

#include "support/fake_ai_provider.hpp"

namespace orvane::model_gateway::testing {

class BorrowedFake final : public AIProvider {
 public:
  explicit BorrowedFake(std::shared_ptr<orvane::testing::FakeAIProvider> fake)
      : fake_(std::move(fake)) {}
  boost::asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    return fake_->generate_content_with_retry(std::move(prompt));
  }
  boost::asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override {
    return fake_->generate_with_thinking(std::move(prompt));
  }
  boost::asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override {
    return fake_->generate_structured(std::move(prompt), std::move(schema));
  }
  boost::asio::awaitable<Json> generate_with_code_execution(std::string prompt) override {
    return fake_->generate_with_code_execution(std::move(prompt));
  }

 private:
  std::shared_ptr<orvane::testing::FakeAIProvider> fake_;
};

inline std::unique_ptr<AIProvider> borrowed(std::shared_ptr<orvane::testing::FakeAIProvider> fake) {
  return std::make_unique<BorrowedFake>(std::move(fake));
}

}  // namespace orvane::model_gateway::testing
