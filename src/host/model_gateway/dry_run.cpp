#include "host/model_gateway/dry_run.hpp"

#include <boost/asio/error.hpp>
#include <optional>

#include "core/cancellation.hpp"
#include "host/model_gateway/spend_limits.hpp"

namespace orvane::model_gateway {
namespace {

namespace asio = boost::asio;

class DryRunProvider final : public AIProvider {
 public:
  DryRunProvider(std::shared_ptr<DryRunCount> count, std::shared_ptr<TokenCounter> counter)
      : count_(std::move(count)), counter_(std::move(counter)) {}

  asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    co_await refuse(std::move(prompt), 0);
    co_return std::string();
  }
  asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override {
    co_await refuse(std::move(prompt), 0);
    co_return ThinkingAnswer{};
  }
  asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override {
    co_await refuse(std::move(prompt), schema.dump().size());
    co_return Json();
  }
  asio::awaitable<Json> generate_with_code_execution(std::string prompt) override {
    co_await refuse(std::move(prompt), 0);
    co_return Json();
  }

 private:
  // Counts the call, then throws DryRunCall. `other_bytes`: what the call sends beside the
  // prompt, in the estimate only.
  asio::awaitable<void> refuse(std::string prompt, std::size_t other_bytes) {
    ++count_->calls;
    const std::size_t bytes = prompt.size() + other_bytes;
    if (counter_ && count_->count_failure.empty()) {
      std::optional<std::int64_t> counted;
      try {
        counted = co_await counter_->count_prompt_tokens(std::move(prompt));
      } catch (const std::exception& error) {
        if (is_cancellation(error)) throw;
        // Counts in flight at the same time may fail too: the first reason is kept.
        if (count_->count_failure.empty()) count_->count_failure = error.what();
      }
      if (counted) {
        count_->prompt_tokens += *counted;
        ++count_->counted_calls;
        throw DryRunCall();
      }
    }
    count_->prompt_tokens += estimated_prompt_tokens(bytes);
    throw DryRunCall();
  }

  std::shared_ptr<DryRunCount> count_;
  std::shared_ptr<TokenCounter> counter_;
};

}  // namespace

DryRunCall::DryRunCall()
    : boost::system::system_error(asio::error::operation_aborted, "dry run: no model call") {}

ProviderLayer dry_run_calls(std::shared_ptr<DryRunCount> count,
                            std::shared_ptr<TokenCounter> counter) {
  // The provider below is never reached: it is dropped, and nothing it holds is used.
  return [count, counter](std::unique_ptr<AIProvider>) {
    return std::unique_ptr<AIProvider>(std::make_unique<DryRunProvider>(count, counter));
  };
}

}  // namespace orvane::model_gateway
