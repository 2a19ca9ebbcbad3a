/*
 * Builds or takes the shared AI provider and forwards each model call to it, reshaping only what
 * comes back. The first constructor delegates to the second with a provider made from the
 * configuration, so the null check in the second covers both ways of building an agent. Each call
 * coroutine moves its prompt into the matching provider method and awaits it, and failures from
 * the provider pass through unchanged. The structured call reads the answer back inside the
 * provider's check callback, and the code-execution call turns a JSON null into an absent result.
 */
#include "agents/base_agent.hpp"

#include <stdexcept>

#include "host/providers/provider_factory.hpp"

namespace orvane {
namespace {

// The configured base URL and CA file go together as the provider endpoint. Which provider the
// name selects is decided by create_ai_provider.
std::shared_ptr<AIProvider> provider_from(const AnalysisConfig& config) {
  return create_ai_provider(config.ai_provider, config.ai_api_key, config.ai_model,
                            config.timeout_seconds, config.max_retries,
                            ProviderEndpoint{config.ai_base_url, config.ai_ca_file},
                            config.provider_context);
}

}  // namespace

// config is passed by copy, not moved, because provider_from reads it in the same argument list,
// and the order of argument evaluation is unspecified. A std::move here could let provider_from
// see an emptied configuration.
BaseAgent::BaseAgent(AnalysisConfig config, std::shared_ptr<ProgressManager> progress_manager)
    : BaseAgent(config, std::move(progress_manager), provider_from(config)) {}

BaseAgent::BaseAgent(AnalysisConfig config, std::shared_ptr<ProgressManager> progress_manager,
                     std::shared_ptr<AIProvider> ai_provider)
    : config(std::move(config)),
      progress_manager(std::move(progress_manager)),
      ai_provider_(std::move(ai_provider)) {
  // Checked at construction because the call methods use ai_provider_ without testing it.
  if (!ai_provider_) throw std::invalid_argument("ai_provider: a provider is required");
}

boost::asio::awaitable<std::string> BaseAgent::_call_gemini_with_retry(std::string prompt) const {
  co_return co_await ai_provider_->generate_content_with_retry(std::move(prompt));
}

boost::asio::awaitable<ToolAnswer> BaseAgent::_call_ai_with_tools(std::string prompt,
                                                                  ToolSession tools) const {
  co_return co_await ai_provider_->generate_with_tools(std::move(prompt), std::move(tools));
}

boost::asio::awaitable<std::pair<std::string, std::string>> BaseAgent::_call_ai_with_thinking(
    std::string prompt) const {
  ThinkingAnswer answer = co_await ai_provider_->generate_with_thinking(std::move(prompt));
  co_return std::pair{std::move(answer.answer), std::move(answer.reasoning)};
}

boost::asio::awaitable<std::optional<FileAnalysisResult>> BaseAgent::_call_ai_structured(
    std::string prompt) const {
  // Read back inside the check, so that an answer which does not validate is not kept by the
  // answer cache.
  std::optional<FileAnalysisResult> result;
  co_await ai_provider_->generate_structured_checked(
      std::move(prompt), record::json_schema<FileAnalysisResult>(), [&](const Json& answer) {
        // Clearing first means result holds only what the last run of the callback read. A JSON
        // null leaves it empty, and a from_json that throws also leaves it empty while the
        // exception goes back into the provider's check.
        result.reset();
        if (!answer.is_null()) result = record::from_json<FileAnalysisResult>(answer);
      });
  co_return result;
}

boost::asio::awaitable<std::optional<Json>> BaseAgent::_call_ai_with_code_execution(
    std::string prompt) const {
  Json answer = co_await ai_provider_->generate_with_code_execution(std::move(prompt));
  // A JSON null becomes an absent result, while any other non-object value, such as an array or a
  // string, throws.
  if (answer.is_null()) co_return std::nullopt;
  if (!answer.is_object()) {
    throw std::runtime_error("la réponse de l'exécution de code n'est pas un objet JSON");
  }
  co_return answer;
}

}  // namespace orvane
