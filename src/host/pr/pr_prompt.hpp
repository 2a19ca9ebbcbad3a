#pragma once
// The texts the pull-request review sends to the model: the review prompt for one part of the
// change, and the same prompt asked again with the validation errors of the previous answer.
//
// Pure functions; values are inserted as they are (file names and the diff are not escaped).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/pr/blast_radius.hpp"
#include "host/pr/change_set.hpp"
#include "models/validation_error.hpp"

namespace orvane::pr {

// Dependents listed per changed file in the prompt; the others are counted.
inline constexpr std::size_t kDependentsShown = 20;

struct PromptInput {
  std::string_view base;
  const std::vector<ChangedFile>& files;  // the whole change, each with its status and language
  const std::vector<BlastEntry>& blast;
  std::size_t part = 1;   // 1-based
  std::size_t parts = 1;  // more than 1: the prompt says the other parts are reviewed apart
  std::string_view diff;  // this part's diff
  // Given when the answer is a text answer after tool calls rather than a structured call: the
  // JSON schema the answer must follow, shown in the prompt.
  std::string_view answer_schema = {};
};

std::string review_prompt(const PromptInput& input);

// `prompt` followed by the list of `errors` and the request to answer again within the schema.
std::string retry_prompt(std::string_view prompt, const std::vector<FieldError>& errors);

}  // namespace orvane::pr
