/*
 * Runs the model review of a pull request's diff and records the outcome in a PrReport.
 * make_pr_model assembles the provider and its call layers once. review_with_model cuts the diff
 * to the size diff_budget allows and starts up to `jobs` review_parts workers that share one
 * PartsState and take parts by index. Each part goes through ask, which asks once more with the
 * validation errors. After every worker ends, the answers are merged in part order, unsent parts
 * are marked, and usage and tool totals are copied into the report.
 */
#include "host/pr/pr_run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <stdexcept>

#include "core/cancellation.hpp"
#include "host/model_gateway/answer_cache_layer.hpp"
#include "host/model_gateway/pacing.hpp"
#include "host/model_gateway/run_guards.hpp"
#include "host/pr/diff_parts.hpp"
#include "host/pr/pr_prompt.hpp"
#include "host/providers/provider_factory.hpp"
#include "host/review/review_run.hpp"
#include "models/record.hpp"
#include "text/code_fence.hpp"

namespace orvane::pr {
namespace {

namespace asio = boost::asio;

// The widest part note a prompt can carry ("partie 999 sur 999").
constexpr std::size_t kLargestPartCount = 999;

// Shared by every worker of one review: `next` is the index of the next part to send, `answers`
// holds one slot per part that stays empty unless the part succeeds, and `refused` stops all
// workers from taking new parts. It lives on review_with_model's frame, which outlasts the
// workers.
struct PartsState {
  PrReport& report;
  AIProvider& provider;
  review::ReviewTools* tools;  // null without tools
  const std::vector<DiffPart>& parts;
  const Json schema;
  std::vector<std::optional<PRAnalysisResultSchema>> answers;
  std::string shown_schema;  // with tools: the schema in the prompt
  std::size_t next;
  bool refused;             // no further part is sent
  std::string stop_reason;  // why, for the parts left unsent
};

// The schema as the prompt shows it when the answer comes as text after tool calls.
std::string shown_schema(const PrModelOptions& options) {
  // Empty without tools, and review_prompt then leaves out the tools paragraph; with tools it is
  // the schema indented by two spaces.
  if (!options.tools) return {};
  return record::json_schema<PRAnalysisResultSchema>().dump(2);
}

// A text answer read back through the record facility: the JSON it holds (a fence around it
// is allowed). Throws ValidationError, for text that is not JSON too.
PRAnalysisResultSchema read_text_answer(std::string_view text) {
  // The third argument (false) makes parsing return a discarded value instead of throwing, so text
  // that is not JSON becomes a ValidationError on the root that ask can hand back to the model.
  const Json answer = Json::parse(text::without_code_fence(text), nullptr, false);
  if (answer.is_discarded()) {
    throw ValidationError(std::vector<FieldError>{
        {.path = "", .message = "the answer is not JSON: answer with the JSON object only"}});
  }
  return record::from_json<PRAnalysisResultSchema>(answer);
}

// One answer to `prompt`: a structured call, or with tools a conversation ending in JSON text.
// Read back inside the structured call's check, so that the answer cache keeps only answers
// that validate. Throws ValidationError.
asio::awaitable<PRAnalysisResultSchema> answer_to(PartsState& state, const std::string& prompt,
                                                  std::size_t part) {
  if (state.tools != nullptr) {
    // The session label is 1-based like the part numbers in the prompt: index 0 is "part 1".
    const ToolAnswer answer = co_await state.provider.generate_with_tools(
        prompt, state.tools->session_for("part " + std::to_string(part + 1)));
    co_return read_text_answer(answer.text);
  }
  std::optional<PRAnalysisResultSchema> result;
  // The conversion runs inside the provider's check, so a ValidationError thrown by from_json
  // makes the call fail instead of yielding an answer.
  co_await state.provider.generate_structured_checked(
      prompt, state.schema,
      [&](const Json& answer) { result = record::from_json<PRAnalysisResultSchema>(answer); });
  co_return std::move(*result);
}

// One part's answer, asked once more with its validation errors when it does not validate.
// Throws the second ValidationError.
asio::awaitable<PRAnalysisResultSchema> ask(PartsState& state, const std::string& prompt,
                                            std::size_t part, PartOutcome& outcome) {
  std::string current = prompt;
  // Two requests at most: the first with `prompt`, the second with retry_prompt built from the
  // first's errors; exceptions other than ValidationError leave the loop and reach review_parts.
  for (int request = 1;; ++request) {
    outcome.requests = request;
    try {
      PRAnalysisResultSchema result = co_await answer_to(state, current, part);
      // A part that validates on its second request keeps requests == 2 but reports no validation
      // errors.
      outcome.validation_errors.clear();
      co_return result;
    } catch (const ValidationError& error) {
      outcome.validation_errors = error.errors();
      if (request == 2) throw;
      // Built from the first prompt, not `current`, so the retry text carries only the latest
      // errors.
      current = retry_prompt(prompt, error.errors());
    }
  }
}

std::string field_list(const std::vector<FieldError>& errors) {
  std::string text;
  for (const FieldError& error : errors) {
    if (!text.empty()) text += "; ";
    text += (error.path.empty() ? std::string("(root)") : error.path) + ": " + error.message;
  }
  return text;
}

asio::awaitable<void> review_parts(PartsState& state) {
  // Each worker loops until the parts run out or a refusal is set; the index is claimed before the
  // first co_await of the iteration.
  while (!state.refused && state.next < state.parts.size()) {
    const std::size_t index = state.next++;
    PartOutcome& outcome = state.report.parts[index];
    // Recorded before the call, so a part that fails still names its files.
    outcome.files = state.parts[index].files;
    const std::string prompt = review_prompt({.base = state.report.base,
                                              .files = state.report.files,
                                              .blast = state.report.blast,
                                              .part = index + 1,
                                              .parts = state.parts.size(),
                                              .diff = state.parts[index].diff,
                                              .answer_schema = state.shown_schema});
    // Counts the first prompt only; a retry prompt is longer.
    outcome.prompt_chars = prompt.size();
    try {
      state.answers[index] = co_await ask(state, prompt, index, outcome);
      outcome.succeeded = true;
    } catch (const ValidationError& error) {
      outcome.error = "the answer did not match the schema, twice: " + field_list(error.errors());
    } catch (const ModelAccessError& error) {
      // Sets `refused` so that no worker takes another part; parts already in flight in other
      // workers run to their end.
      state.refused = true;
      state.stop_reason = "the model refused the credentials";
      outcome.error = error.what();
    } catch (const model_gateway::SpendLimitReached& error) {
      // Checked before the cancellation below, which it also is: the parts not sent stay
      // unreviewed and the report says why.
      state.refused = true;
      state.stop_reason = error.what();
      outcome.error = error.what();
    } catch (const std::exception& error) {
      // Cancellation propagates to review_with_model's completion handler; any other error fails
      // only this part and the worker goes on to the next.
      if (is_cancellation(error)) throw;
      outcome.error = error.what();
    }
  }
}

}  // namespace

PrModel make_pr_model(const PrModelOptions& options) {
  PrModel model;
  model.context = std::make_shared<ProviderContext>();
  // Offline: the context exists for the usage totals, but there is no layer and no provider, so
  // review_with_model returns at once.
  if (options.provider == "offline") return model;
  // Added first, so by the ordering rule below it is reached last, next to the provider.
  model.context->add_layer(model_gateway::reject_blank_answers());
  if (options.requests_per_minute || options.tokens_per_minute) {
    model.context->add_layer(
        model_gateway::pace_calls(std::make_shared<model_gateway::PaceSchedule>(
            options.requests_per_minute, options.tokens_per_minute)));
  }
  // A part the budget refuses fails, so the review ends incomplete (exit 3), naming the limit.
  const model_gateway::SpendLimits& limits = options.limits;
  if (limits.max_calls || limits.max_tokens || limits.max_cost) {
    // The budget counts against the context's usage ledger; the empty callback ignores what
    // hold_to_budget reports through it.
    model.context->add_layer(
        model_gateway::hold_to_budget(limits, model.context->usage(), [](const std::string&) {}));
  }
  // Last, so that it is reached first: an answer found in the cache costs nothing else.
  if (!options.cache_dir.empty()) {
    model.cache = std::make_shared<model_gateway::AnswerCache>(
        options.cache_dir, [report = options.on_cache_problem](const std::string& problem) {
          // on_cache_problem may be empty, and then problems are dropped.
          if (report) report(problem);
        });
    // The cache key names the provider and model with empty settings.
    model.context->add_layer(model_gateway::cache_answers(
        model.cache, {.provider = options.provider, .model = options.model, .settings = {}},
        model.context->usage()));
  }
  if (options.tools) {
    // The tools are confined to options.root, with the per-answer call limit from the options and
    // results capped at review::kToolResultBytes.
    model.tools = std::make_shared<review::ReviewTools>(options.root, options.max_tool_calls,
                                                        review::kToolResultBytes,
                                                        options.keep_tool_transcript);
  }
  model.provider =
      create_ai_provider(options.provider, options.api_key, options.model, options.timeout_seconds,
                         options.max_retries,
                         {.base_url = options.base_url, .ca_file = options.ca_file}, model.context);
  return model;
}

std::size_t diff_budget(const PrReport& report, const PrModelOptions& options) {
  const std::size_t max_prompt_chars = options.max_prompt_chars;
  const std::string schema = shown_schema(options);
  // Rendered with an empty diff and the note for part 999 of 999, the widest it can be, so every
  // real part fits: a budget of 600000 with 12000 of prompt text leaves 588000 bytes of diff per
  // part.
  const std::size_t overhead = review_prompt({.base = report.base,
                                              .files = report.files,
                                              .blast = report.blast,
                                              .part = kLargestPartCount,
                                              .parts = kLargestPartCount,
                                              .diff = {},
                                              .answer_schema = schema})
                                   .size();
  // Also keeps the unsigned subtraction below from wrapping: 10000 with 9000 of overhead is
  // refused, since 9000 + 2000 > 10000.
  if (max_prompt_chars < overhead + kMinimumDiffChars) {
    throw std::invalid_argument("--max-prompt-chars " + std::to_string(max_prompt_chars) +
                                " is too small: the prompt's " + "own text for this change takes " +
                                std::to_string(overhead) + " and at least " +
                                std::to_string(kMinimumDiffChars) + " are needed for the diff");
  }
  return max_prompt_chars - overhead;
}

asio::awaitable<void> review_with_model(PrReport& report, const PrModelOptions& options,
                                        PrModel& model) {
  report.provider = options.provider;
  report.model = options.model;
  report.max_prompt_chars = options.max_prompt_chars;
  // Set before the offline return, so an offline report says no model was asked.
  report.model_analysis = model.provider != nullptr;
  if (!model.provider) co_return;
  const std::vector<DiffPart> parts = split_diff(report.files, diff_budget(report, options));
  // One outcome per part, indexed like `parts` and state.answers.
  report.parts.assign(parts.size(), {});
  PartsState state{.report = report,
                   .provider = *model.provider,
                   .tools = model.tools.get(),
                   .parts = parts,
                   .schema = record::json_schema<PRAnalysisResultSchema>(),
                   .answers = std::vector<std::optional<PRAnalysisResultSchema>>(parts.size()),
                   .shown_schema = shown_schema(options),
                   .next = 0,
                   .refused = false,
                   .stop_reason = {}};

  const auto executor = co_await asio::this_coro::executor;
  // At least one worker even when jobs <= 0, and never more workers than parts; with no parts no
  // worker starts and the wait is skipped.
  const std::size_t workers =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(options.jobs, 1)), parts.size());
  std::size_t running = workers;
  std::exception_ptr failure;
  // A timer that never expires serves as the completion signal: the last worker to finish cancels
  // it, which ends the wait below.
  asio::steady_timer all_done(executor, std::chrono::steady_clock::time_point::max());
  for (std::size_t worker = 0; worker < workers; ++worker) {
    // The handler captures this frame's locals by reference, which holds because this coroutine
    // does not resume before `running` reaches zero; only the first error is kept.
    asio::co_spawn(executor, review_parts(state), [&](std::exception_ptr error) {
      if (error && !failure) failure = error;
      if (--running == 0) all_done.cancel();
    });
  }
  if (running > 0) {
    boost::system::error_code ignored;
    // The cancel completes the wait with an aborted error; redirect_error stores it so it is not
    // thrown.
    co_await all_done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  // Only cancellation and errors review_parts does not catch arrive here, and the answers gathered
  // so far are dropped with them.
  if (failure) std::rethrow_exception(failure);

  std::vector<PRAnalysisResultSchema> answered;
  std::size_t failed = 0;
  const PartOutcome* first_failure = nullptr;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (state.answers[index]) {
      answered.push_back(std::move(*state.answers[index]));
    } else {
      ++failed;
      // Checked before the stamp below, so the failure named is one a sent part met, not a "not
      // sent" mark.
      if (first_failure == nullptr && !report.parts[index].error.empty())
        first_failure = &report.parts[index];
      if (report.parts[index].error.empty())
        report.parts[index].error = "not sent: " + state.stop_reason;
    }
  }
  if (!answered.empty()) {
    report.result = merge_answers(answered);
    report.line_checks = check_lines(report.result->issues, report.files);
  }
  if (failed > 0) {
    report.complete = false;
    // With one part of one failing this reads "1 of 1 part failed", followed by ": " and the first
    // failed part's error.
    report.incomplete_reason = std::to_string(failed) + " of " + std::to_string(parts.size()) +
                               (parts.size() == 1 ? " part" : " parts") + " failed";
    if (first_failure != nullptr) report.incomplete_reason += ": " + first_failure->error;
  }
  const UsageTotals& totals = model.context->usage().totals();
  report.usage = review::report_usage(totals);
  if (model.tools) report.tool_calls = model.tools->totals();
  // Trimmed only after the run, so the answers written during this review count toward the size
  // limit.
  if (model.cache && options.cache_max_size) model.cache->trim(*options.cache_max_size);
}

}  // namespace orvane::pr
