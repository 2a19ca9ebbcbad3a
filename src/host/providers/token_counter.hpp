#pragma once
// TokenCounter: the model service's own count of a call's prompt tokens, asked without making
// the call (for dry runs).
//
// A count is a free request, not a model call: it goes through the providers' ModelClient (the
// run's connection pool, time-out, retries, cancellation) but never reaches the run's usage
// ledger, the answer cache or the spend limits. Failures throw like the provider's calls
// (ModelAccessError for refused credentials, std::runtime_error otherwise); a cancelled count
// propagates the cancellation.
//
// Counts suspend on the caller's executor and may overlap. The counter must outlive its counts;
// use it from one thread (or a strand).

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

namespace orvane {

class TokenCounter {
 public:
  virtual ~TokenCounter() = default;

  // The prompt tokens of a one-turn call asking `prompt`.
  virtual boost::asio::awaitable<std::int64_t> count_prompt_tokens(std::string prompt) = 0;
};

}  // namespace orvane
