#pragma once
// Layers every review run puts around its providers (see ProviderContext::add_layer).
//
// - stop_on_refused_access: the first ModelAccessError (no key, a refused key) is reported to
//   `on_refused` with its message, then rethrown, so the run can stop instead of failing every
//   remaining file the same way.
// - reject_blank_answers: a plain answer holding nothing but white space fails with a message,
//   so an unusable answer becomes a failed file rather than an empty analysis that passes.
// Both suspend only while the wrapped provider works and let cancellation through.

#include <functional>
#include <string>

#include "host/providers/provider_context.hpp"

namespace orvane::model_gateway {

ProviderLayer stop_on_refused_access(std::function<void(const std::string&)> on_refused);

ProviderLayer reject_blank_answers();

// The message of a blank answer.
inline constexpr const char* kBlankAnswerMessage = "le modèle a renvoyé une réponse vide";

}  // namespace orvane::model_gateway
