#pragma once
// dry_run_calls: the layer of a dry run. A call that reaches it is counted with its prompt
// tokens and refused without reaching the model, with DryRunCall, which is a cancellation (see
// core/cancellation.hpp): the file it belonged to is left unanalysed and the run goes on with
// the next one. Add it before the answer cache, so that answers the cache holds are counted as
// hits (what the cache saves) rather than as calls.
//
// Without a counter, the prompt tokens are estimated (bytes / 4). With one, the provider's
// token-count endpoint counts each call's prompt (its tokens only: a structured call's schema
// is not counted); the first count that fails is kept as `count_failure`, and that call and
// every later one are estimated instead, so that one refused key or unreachable endpoint does
// not cost every file its own retries. A cancelled count propagates the cancellation.
//
// Suspends only to count. The count and the counter must outlive the providers made with the
// layer.

#include <boost/system/system_error.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "host/providers/provider_context.hpp"
#include "host/providers/token_counter.hpp"

namespace orvane::model_gateway {

struct DryRunCount {
  std::int64_t calls = 0;
  std::int64_t prompt_tokens = 0;  // counted calls' counts plus the other calls' estimates
  std::int64_t counted_calls = 0;  // the calls whose tokens the provider counted
  std::string count_failure;       // why counting stopped; empty when it did not
};

class DryRunCall : public boost::system::system_error {
 public:
  DryRunCall();
};

// `counter` may be null (estimates only).
ProviderLayer dry_run_calls(std::shared_ptr<DryRunCount> count,
                            std::shared_ptr<TokenCounter> counter = nullptr);

}  // namespace orvane::model_gateway
