#pragma once
// hold_to_budget: the layer that refuses a model call once the run's spend limits would be
// passed, so a run never costs more than it was allowed.
//
// A call is refused when the calls already let through reach `max_calls`, or when the tokens
// already billed (prompt, output and reasoning, as the usage ledger counts them), plus an
// estimate of the calls in flight and of this one (a prompt of N bytes is counted as N / 4
// tokens), would pass `max_tokens`, or the same at `price` would pass `max_cost`. An answer's
// own output is unknown until it arrives, so a run may end slightly above a token or cost
// limit, never above the call limit. A conversation with tool calls counts as one call.
//
// A refused call throws SpendLimitReached, which is a cancellation (see core/cancellation.hpp):
// the analysis it belonged to is left unfinished rather than failed. The first refusal is told
// to `on_reached` with a sentence naming the limit, so the run can stop dispatching while the
// calls already in flight finish. Calls answered by a layer added after this one (the answer
// cache) never reach it and cost nothing.
//
// The budget is used from the run's one thread; it must outlive the providers made with it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/system/system_error.hpp>

#include "host/model_gateway/price_table.hpp"
#include "host/providers/provider_context.hpp"

namespace orvane::model_gateway {

struct SpendLimits {
  std::optional<std::int64_t> max_calls;
  std::optional<std::int64_t> max_tokens;
  std::optional<double> max_cost;  // US dollars; needs `price`
  std::optional<ModelPrice> price;
};

class SpendLimitReached : public boost::system::system_error {
 public:
  explicit SpendLimitReached(const std::string& limit);
};

// The tokens a prompt of `bytes` bytes is expected to cost.
std::int64_t estimated_prompt_tokens(std::size_t bytes);

// Throws std::invalid_argument for a negative limit or a cost limit without a price.
ProviderLayer hold_to_budget(SpendLimits limits, UsageLedger& ledger,
                             std::function<void(const std::string& reason)> on_reached);

}  // namespace orvane::model_gateway
