#pragma once
// ForwardingProvider: a decorator's starting point; every call goes to the wrapped provider
// unchanged until a subclass overrides it. Owns the wrapped provider.
//
// generate_structured_checked is not forwarded: it runs this decorator's generate_structured
// and then the check (AIProvider's default), so a decorator that overrides only
// generate_structured still sees checked calls.

#include <memory>
#include <utility>

#include "host/providers/ai_provider.hpp"

namespace orvane::model_gateway {

class ForwardingProvider : public AIProvider {
 public:
  explicit ForwardingProvider(std::unique_ptr<AIProvider> inner) : inner_(std::move(inner)) {}

  boost::asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    return inner_->generate_content_with_retry(std::move(prompt));
  }
  boost::asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override {
    return inner_->generate_with_thinking(std::move(prompt));
  }
  boost::asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override {
    return inner_->generate_structured(std::move(prompt), std::move(schema));
  }
  boost::asio::awaitable<Json> generate_with_code_execution(std::string prompt) override {
    return inner_->generate_with_code_execution(std::move(prompt));
  }
  boost::asio::awaitable<ToolAnswer> generate_with_tools(std::string prompt,
                                                         ToolSession session) override {
    return inner_->generate_with_tools(std::move(prompt), std::move(session));
  }

 protected:
  AIProvider& inner() const { return *inner_; }

 private:
  std::unique_ptr<AIProvider> inner_;
};

}  // namespace orvane::model_gateway
