/*
 * Maps a provider name to a concrete AIProvider or TokenCounter. Both factories pack the shared
 * arguments into one ServiceSettings through service_settings, then branch on the exact name; any
 * other name throws the invalid_argument built by unknown_provider, which lists kKnownProviders.
 * With a context, create_ai_provider puts it in the settings and then wraps the made provider in
 * the context's layers, while create_token_counter only puts it in the settings and never wraps.
 */
#include "host/providers/provider_factory.hpp"

#include <array>
#include <stdexcept>

#include "host/providers/gemini_provider.hpp"
#include "host/providers/gemini_token_counter.hpp"
#include "host/providers/offline_provider.hpp"
#include "host/providers/openai_provider.hpp"

namespace orvane {
namespace {

// Used only for the unknown-name message; the branches below test names on their own, so a new
// provider needs both places.
constexpr std::array kKnownProviders = {std::string_view("gemini"), std::string_view("offline"),
                                        std::string_view("openai")};

std::string known_names() {
  std::string names;
  // Gives "gemini, offline, openai", in array order.
  for (const auto name : kKnownProviders) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

model_http::ServiceSettings service_settings(std::string api_key, std::string model,
                                             double timeout_seconds, int max_retries,
                                             ProviderEndpoint endpoint,
                                             std::shared_ptr<ProviderContext> context) {
  // max_retries sets only that field of the retry settings; the delays keep their defaults.
  return model_http::ServiceSettings{.api_key = std::move(api_key),
                                     .model = std::move(model),
                                     .timeout_seconds = timeout_seconds,
                                     .retry = {.max_retries = max_retries},
                                     .base_url = std::move(endpoint.base_url),
                                     .ca_file = std::move(endpoint.ca_file),
                                     .context = std::move(context)};
}

std::invalid_argument unknown_provider(std::string_view provider) {
  return std::invalid_argument("provider: unknown AI provider \"" + std::string(provider) +
                               "\" (known providers: " + known_names() + ")");
}

}  // namespace

std::unique_ptr<AIProvider> create_ai_provider(std::string_view provider, std::string api_key,
                                               std::string model, double timeout_seconds,
                                               int max_retries, ProviderEndpoint endpoint,
                                               std::shared_ptr<ProviderContext> context) {
  // `context` is copied, not moved, because it is still needed below to wrap the provider.
  auto settings = service_settings(std::move(api_key), std::move(model), timeout_seconds,
                                   max_retries, std::move(endpoint), context);
  std::unique_ptr<AIProvider> made;
  if (provider == "gemini") {
    made = std::make_unique<GeminiProvider>(std::move(settings));
  } else if (provider == "openai") {
    made = std::make_unique<OpenAIProvider>(std::move(settings));
  } else if (provider == "offline") {
    // The offline provider ignores the settings built above, but it is still wrapped in the
    // context's layers.
    made = std::make_unique<OfflineProvider>();
  } else {
    throw unknown_provider(provider);
  }
  // Without a context the provider comes back bare, with no layers.
  return context ? context->wrap(std::move(made)) : std::move(made);
}

std::unique_ptr<TokenCounter> create_token_counter(std::string_view provider, std::string api_key,
                                                   std::string model, double timeout_seconds,
                                                   int max_retries, ProviderEndpoint endpoint,
                                                   std::shared_ptr<ProviderContext> context) {
  if (provider == "gemini")
    return std::make_unique<GeminiTokenCounter>(
        service_settings(std::move(api_key), std::move(model), timeout_seconds, max_retries,
                         std::move(endpoint), std::move(context)));
  // These names are known but have no counter, so they give null instead of throwing; callers must
  // test for null.
  if (provider == "openai" || provider == "offline") return nullptr;
  throw unknown_provider(provider);
}

}  // namespace orvane
