#pragma once
// The part of a function-calling conversation every provider shares: running or refusing one
// call the model made. The provider sends the record's response back in its own form.

#include <string>
#include <utility>

#include "host/providers/function_calling.hpp"

namespace orvane {

// Runs `call` through `session` while fewer than `session.max_calls` calls have run (counting
// it in `calls_run`); past that it is refused, not run. The record holds what the model is sent
// back either way.
inline FunctionCallRecord run_function_call(FunctionCall call, const ToolSession& session,
                                            int& calls_run) {
  FunctionCallRecord record{std::move(call), Json(), calls_run < session.max_calls};
  if (record.ran) {
    ++calls_run;
    record.response = session.run(record.call);
  } else {
    record.response = {{"error", "Tool call limit reached (" + std::to_string(session.max_calls) +
                                     " calls): answer with what you have"}};
  }
  return record;
}

}  // namespace orvane
