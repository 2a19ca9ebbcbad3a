#include "host/model_gateway/dry_run.hpp"

#include <boost/asio/error.hpp>

#include "host/model_gateway/spend_limits.hpp"

namespace orvane::model_gateway {
namespace {

namespace asio = boost::asio;

class DryRunProvider final : public AIProvider {
 public:
  explicit DryRunProvider(std::shared_ptr<DryRunCount> count) : count_(std::move(count)) {}

  asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    refuse(prompt.size());
    co_return std::string();
  }
  asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override {
    refuse(prompt.size());
    co_return ThinkingAnswer{};
  }
  asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override {
    refuse(prompt.size() + schema.dump().size());
    co_return Json();
  }
  asio::awaitable<Json> generate_with_code_execution(std::string prompt) override {
    refuse(prompt.size());
    co_return Json();
  }

 private:
  void refuse(std::size_t bytes) {
    ++count_->calls;
    count_->prompt_tokens += estimated_prompt_tokens(bytes);
    throw DryRunCall();
  }

  std::shared_ptr<DryRunCount> count_;
};

}  // namespace

DryRunCall::DryRunCall()
    : boost::system::system_error(asio::error::operation_aborted, "dry run: no model call") {}

ProviderLayer dry_run_calls(std::shared_ptr<DryRunCount> count) {
  // The provider below is never reached: it is dropped, and nothing it holds is used.
  return [count](std::unique_ptr<AIProvider>) {
    return std::unique_ptr<AIProvider>(std::make_unique<DryRunProvider>(count));
  };
}

}  // namespace orvane::model_gateway
