#pragma once
// The model's review of a change: the diff cut in parts that fit the prompt budget, one
// structured call per part held to PRAnalysisResultSchema's JSON schema, each answer read back
// through the record facility; an answer that does not validate is asked for once more with
// its validation errors, then the part fails with them. The parts' answers are merged and
// their lines checked against the change.
//
// Every call goes through the provider create_ai_provider makes with the run's own
// ProviderContext (its usage ledger counts the calls), the answer cache first when there is
// one: only answers that validated are kept, so a second review of the same change asks
// nothing. With tools, each part's call is a conversation in which the model may read and
// search the project's files (never write) before it answers with JSON text, shown the schema
// in the prompt and read back through the same facility; such conversations are not cached.
// Up to `jobs` parts are in flight at once on the caller's event loop. A failing part leaves
// the report incomplete and the other parts' answers in it; refused credentials stop the parts
// not yet sent.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/model_gateway/answer_cache.hpp"
#include "host/model_gateway/spend_limits.hpp"
#include "host/pr/pr_report.hpp"
#include "host/providers/ai_provider.hpp"
#include "host/providers/provider_context.hpp"
#include "host/review/review_tools.hpp"

namespace orvane::pr {

// Sized for a model with a context of a million tokens, leaving room for the answer.
inline constexpr std::size_t kDefaultMaxPromptChars = 600'000;
// Below this the prompt's own text leaves too little room for any diff.
inline constexpr std::size_t kMinimumDiffChars = 2'000;

struct PrModelOptions {
  std::string provider = "offline";  // "offline": no call, the report holds the change only
  std::string api_key;
  std::string model = "gemini-3.5-flash";
  std::string base_url;
  std::string ca_file;
  double timeout_seconds = 120.0;
  int max_retries = 3;
  int jobs = 8;
  std::size_t max_prompt_chars = kDefaultMaxPromptChars;
  model_gateway::SpendLimits limits;
  std::optional<std::int64_t> requests_per_minute;
  std::optional<std::int64_t> tokens_per_minute;
  std::string cache_dir;  // empty: no answer cache
  // Evicts the least recently used answers beyond this many bytes once the review is done.
  std::optional<std::int64_t> cache_max_size;
  std::function<void(const std::string& problem)> on_cache_problem;
  bool tools = false;
  int max_tool_calls = 8;  // per part's answer
  bool keep_tool_transcript = false;
  std::string root = ".";  // the project, where the tools are confined
};

// The run's provider and the context it shares. Throws std::invalid_argument for settings the
// provider refuses (model id, base URL, CA file).
struct PrModel {
  std::shared_ptr<ProviderContext> context;
  std::unique_ptr<AIProvider> provider;               // null for "offline"
  std::shared_ptr<model_gateway::AnswerCache> cache;  // null without one
  std::shared_ptr<review::ReviewTools> tools;         // null without tools
};
PrModel make_pr_model(const PrModelOptions& options);

// The bytes of diff one part may hold: the budget (options.max_prompt_chars) less the prompt's
// own text. Throws std::invalid_argument when that leaves less than kMinimumDiffChars.
std::size_t diff_budget(const PrReport& report, const PrModelOptions& options);

// Fills report.parts, result, line_checks, complete, usage from `report`'s change. Suspends
// while the model works; throws only std::bad_alloc and cancellation.
boost::asio::awaitable<void> review_with_model(PrReport& report, const PrModelOptions& options,
                                               PrModel& model);

}  // namespace orvane::pr
