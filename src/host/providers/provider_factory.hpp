#pragma once
// create_ai_provider: makes the provider named in the configuration.
//
// Known names: "gemini" (GeminiProvider: Gemini's REST API; `endpoint` overrides its base URL
// and CA file), "openai" (OpenAIProvider: the chat-completions protocol of OpenAI and of local
// model servers, reached at `endpoint`'s base URL) and "offline" (every call fails with an
// explanation; for runs without a model).
// Invalid settings throw std::invalid_argument naming the setting.
// An unknown name throws std::invalid_argument listing the known names. The caller owns the
// result. Nothing is contacted at construction.
//
// With a `context` (one per run), the provider shares the run's connection pools and usage
// ledger and comes back wrapped in the run's layers (see provider_context.hpp).

#include <memory>
#include <string>
#include <string_view>

#include "host/providers/ai_provider.hpp"
#include "host/providers/provider_context.hpp"
#include "host/providers/token_counter.hpp"

namespace orvane {

// Settings beyond the five every provider takes; empty means the provider's own default.
struct ProviderEndpoint {
  std::string base_url;
  std::string ca_file;
};

std::unique_ptr<AIProvider> create_ai_provider(std::string_view provider, std::string api_key,
                                               std::string model, double timeout_seconds,
                                               int max_retries, ProviderEndpoint endpoint = {},
                                               std::shared_ptr<ProviderContext> context = nullptr);

// The token counter of `provider`, with the same settings as its calls and `context`'s
// connection pools (never its usage ledger); null for a provider without a token-count endpoint
// ("openai": the chat-completions protocol has none; "offline"). Throws like create_ai_provider.
std::unique_ptr<TokenCounter> create_token_counter(
    std::string_view provider, std::string api_key, std::string model, double timeout_seconds,
    int max_retries, ProviderEndpoint endpoint = {},
    std::shared_ptr<ProviderContext> context = nullptr);

}  // namespace orvane
