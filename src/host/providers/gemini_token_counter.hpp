#pragma once
// GeminiTokenCounter: TokenCounter over Gemini's countTokens endpoint (v1beta), with the same
// contents as the generateContent request of the call; the answer's totalTokens is the count.
//
// Key, time-out, retries and error messages as GeminiProvider (gemini_provider.hpp); an answer
// without a non-negative integer totalTokens throws AnswerError.

#include <memory>
#include <string>

#include "host/providers/gemini_provider.hpp"
#include "host/providers/model_client.hpp"
#include "host/providers/token_counter.hpp"

namespace orvane {

class GeminiTokenCounter final : public TokenCounter {
 public:
  // Throws std::invalid_argument like GeminiProvider's constructor. Connects to nothing.
  explicit GeminiTokenCounter(GeminiSettings settings);

  boost::asio::awaitable<std::int64_t> count_prompt_tokens(std::string prompt) override;

 private:
  std::string api_key_;
  model_http::ModelClient client_;
  std::string target_;
};

}  // namespace orvane
