/*
 * Looks up a model's price, overrides first, and turns token counts into an estimated dollar cost.
 */
#include "host/model_gateway/price_table.hpp"

#include <algorithm>

namespace orvane::model_gateway {

const PriceTable& builtin_prices() {
  // Paid tier, prompts up to 200k tokens, read on kPriceTableDate.
  static const PriceTable table = {
      {"gemini-2.5-pro", {.input = 1.25, .output = 10.00, .cached_input = 0.31}},
      {"gemini-2.5-flash", {.input = 0.30, .output = 2.50, .cached_input = 0.075}},
      {"gemini-2.5-flash-lite", {.input = 0.10, .output = 0.40, .cached_input = 0.025}},
      {"gemini-2.0-flash", {.input = 0.10, .output = 0.40, .cached_input = 0.025}},
      {"gemini-2.0-flash-lite", {.input = 0.075, .output = 0.30, .cached_input = 0.01875}},
  };
  return table;
}

std::optional<ModelPrice> price_of(std::string_view model, const PriceTable& overrides) {
  // Strips the seven-character "models/" prefix so both spellings of an id find one entry.
  if (model.starts_with("models/")) model.remove_prefix(7);
  for (const PriceTable* table : {&overrides, &builtin_prices()}) {
    if (const auto found = table->find(model); found != table->end()) return found->second;
  }
  return std::nullopt;
}

double estimated_cost(const TokenUsage& tokens, const ModelPrice& price) {
  // Cached tokens are clamped to 0..prompt so fresh input never goes negative. Example at input 1,
  // cached 0.5, output 2: prompt 1000, cached 400, tool 100, candidates 200 and thoughts 50 give
  // (700 + 200 + 500) / 1e6 = 0.0014.
  const auto cached = std::clamp<std::int64_t>(tokens.cached, 0, tokens.prompt);
  const double fresh_input = static_cast<double>(tokens.prompt - cached + tokens.tool_use_prompt);
  const double output = static_cast<double>(tokens.candidates + tokens.thoughts);
  return (fresh_input * price.input + static_cast<double>(cached) * price.cached_input +
          output * price.output) /
         1e6;
}

}  // namespace orvane::model_gateway
