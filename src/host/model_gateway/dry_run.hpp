#pragma once
// dry_run_calls: the layer of a dry run. A call that reaches it is counted with its estimated
// prompt tokens (bytes / 4) and refused without reaching the model, with DryRunCall, which is
// a cancellation (see core/cancellation.hpp): the file it belonged to is left unanalysed and
// the run goes on with the next one. Add it before the answer cache, so that answers the cache
// holds are counted as hits (what the cache saves) rather than as calls.
//
// Does not suspend. The count must outlive the providers made with the layer.

#include <boost/system/system_error.hpp>
#include <cstdint>
#include <memory>

#include "host/providers/provider_context.hpp"

namespace orvane::model_gateway {

struct DryRunCount {
  std::int64_t calls = 0;
  std::int64_t prompt_tokens = 0;  // estimated
};

class DryRunCall : public boost::system::system_error {
 public:
  DryRunCall();
};

ProviderLayer dry_run_calls(std::shared_ptr<DryRunCount> count);

}  // namespace orvane::model_gateway
