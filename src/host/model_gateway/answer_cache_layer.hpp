#pragma once
// cache_answers: the layer that answers a call from the answer cache when it can, and stores
// every answer the wrapped provider gives (see answer_cache.hpp).
//
// The key covers the call's kind, `identity`, the prompt and the schema. A hit is counted in
// `ledger` (record_cache_hit, with the tokens the answer once cost) and reaches no provider; a
// miss goes to the wrapped provider, and its answer is stored with the tokens the provider
// recorded for that call in `ledger`. Only answers the wrapped provider returned are stored: a
// failed call (an error, a blank or unusable answer refused by an inner layer) stores nothing.
// A checked structured call (generate_structured_checked) stores its answer only once the
// caller's check accepted it, and a stored answer the check refuses is asked for again: an
// answer that failed validation is never replayed. Add this layer last so that it is reached
// first (checked calls reach it only then) and a hit costs no budget nor pacing.
//
// Suspends only while the wrapped provider works. `cache` and `ledger` must outlive the
// providers the layer makes.

#include <memory>

#include "host/model_gateway/answer_cache.hpp"
#include "host/providers/provider_context.hpp"

namespace orvane::model_gateway {

ProviderLayer cache_answers(std::shared_ptr<AnswerCache> cache, CallIdentity identity,
                            UsageLedger& ledger);

}  // namespace orvane::model_gateway
