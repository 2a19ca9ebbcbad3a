#pragma once
// What model tokens cost, to estimate a run's spending and hold it to --max-cost.
//
// Prices are US dollars per million tokens. The built-in table covers the usual Gemini models
// at the date of kPriceTableDate; a configuration may add or replace models. Output tokens
// include the model's reasoning (billed as output); tool-use prompt tokens are billed as input.
// Pure functions; no state.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/providers/model_usage.hpp"

namespace orvane::model_gateway {

struct ModelPrice {
  double input = 0;         // per million prompt tokens not served from the context cache
  double output = 0;        // per million answer and reasoning tokens
  double cached_input = 0;  // per million prompt tokens served from the context cache
  friend bool operator==(const ModelPrice&, const ModelPrice&) = default;
};

// The day the built-in prices were read from the provider's published price list.
inline constexpr std::string_view kPriceTableDate = "2025-06-17";

// Model id (as given to --model, with or without "models/") to its price.
using PriceTable = std::map<std::string, ModelPrice, std::less<>>;

const PriceTable& builtin_prices();

// The price of `model`: `overrides` first, then the built-in table; nothing when unknown.
std::optional<ModelPrice> price_of(std::string_view model, const PriceTable& overrides = {});

// The cost in US dollars of `tokens` at `price`.
double estimated_cost(const TokenUsage& tokens, const ModelPrice& price);

}  // namespace orvane::model_gateway
