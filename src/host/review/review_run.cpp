/*
 * Runs one review from options to report. ReviewRun's constructor stacks the gateway layers on one
 * provider context and builds the analyzer, the vetting agent and the optional tools. run() scans
 * the project, orders the selected files dependencies-first, and spawns up to `jobs` coroutine
 * workers that take positions from one shared cursor. It waits until every worker has ended, then
 * hands the collected results to add_findings. stop() cancels the workers at once, while reaching
 * a spend limit only sets halted, so files already being analysed finish.
 */
#include "host/review/review_run.hpp"

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "agents/vetting_agent.hpp"
#include "core/cancellation.hpp"
#include "core/wave_planner.hpp"
#include "host/model_gateway/answer_cache_layer.hpp"
#include "host/model_gateway/dry_run.hpp"
#include "host/model_gateway/pacing.hpp"
#include "host/model_gateway/price_table.hpp"
#include "host/model_gateway/run_guards.hpp"
#include "host/model_gateway/spend_limits.hpp"
#include "host/project_dependency_analyzer.hpp"
#include "host/providers/provider_context.hpp"
#include "host/providers/provider_factory.hpp"
#include "host/review/compiler_include_directories.hpp"
#include "host/review/offline_analysis.hpp"
#include "host/review/project_structure.hpp"
#include "host/review/review_findings.hpp"
#include "host/review/review_tools.hpp"
#include "host/review/scanned_dependencies.hpp"
#include "models/record.hpp"
#include "models/string_enum.hpp"
#include "services/probe_writer.hpp"
#include "text/paths.hpp"

namespace orvane::review {
namespace {

namespace asio = boost::asio;

// Dependencies first: the scheduler's batches from the last to the first (files on an import
// cycle, and what they import, are in its last level, so they come first).
std::vector<std::string> analysis_order(const std::vector<std::string>& files,
                                        const wave_planner::DependenciesMap& project) {
  // Views into `project`'s keys and import lists, used only within this call.
  std::unordered_map<std::string_view, const std::vector<std::string>*> imports_of;
  for (const auto& [file, imports] : project) imports_of.emplace(file, &imports);
  const std::unordered_set<std::string_view> selected(files.begin(), files.end());
  // The project graph cut down to the selected files: an import of an unselected file is dropped.
  // Example: with a and b selected, a: [b, c] becomes a: [b].
  wave_planner::DependenciesMap dependencies;
  dependencies.reserve(files.size());
  for (const std::string& file : files) {
    std::vector<std::string> kept;
    if (const auto found = imports_of.find(file); found != imports_of.end()) {
      for (const std::string& target : *found->second) {
        if (selected.contains(target)) kept.push_back(target);
      }
    }
    dependencies.emplace_back(file, std::move(kept));
  }
  std::vector<std::string> order;
  order.reserve(files.size());
  // Keeps the first position of a file that turns up again in a later batch.
  std::unordered_set<std::string> placed;
  // The scheduler's first batches hold the files nothing imports; their dependencies come later.
  auto batches = wave_planner::get_parallelizable_batches(files, dependencies, 64);
  // Going from the last batch to the first puts each file after the files it imports.
  for (auto batch = batches.rbegin(); batch != batches.rend(); ++batch) {
    for (auto& file : *batch) {
      if (placed.insert(file).second) order.push_back(std::move(file));
    }
  }
  // A selected file the scheduler did not place is appended in input order, so none is left out of
  // the order.
  for (const std::string& file : files) {
    if (!placed.contains(file)) order.push_back(file);
  }
  return order;
}

// Copies the structured pass's security issues onto the plain analysis; the line number is
// narrowed to int or left unset, and the severity becomes its enum text.
void take_security_issues(const FileAnalysisResult& result, FileAnalysis& analysis) {
  for (const CodeIssue& issue : result.security_issues) {
    SecurityIssue entry;
    if (issue.line_number) entry.line_number = static_cast<int>(*issue.line_number);
    entry.description = issue.description;
    entry.severity = std::string(value_text(issue.severity));
    entry.recommendation = issue.recommendation;
    analysis.security_issues.push_back(std::move(entry));
  }
}

// The configured system include directories, or the compilers' own, asked when first needed.
SystemHeaders::DirectoryLister system_include_lister(const ReviewOptions& options) {
  // The compiler lister itself is returned, not its result, so the compilers are asked only if the
  // lister is called.
  if (options.system_include_directories.empty()) return compiler_include_directories;
  std::vector<std::string> directories;
  for (const std::string& directory : options.system_include_directories) {
    // A relative entry is joined to the root before it is made absolute; the list is built now and
    // captured by value.
    directories.push_back(text::absolute_path_text(
        directory.starts_with('/') ? directory : options.root + "/" + directory));
  }
  return [directories] { return directories; };
}

}  // namespace

std::optional<model_gateway::ModelPrice> model_price(const ReviewOptions& options) {
  // None without a resolved price, which leaves cost estimates and the cost limit's price unset.
  if (!options.price) return std::nullopt;
  return model_gateway::ModelPrice{.input = options.price->input,
                                   .output = options.price->output,
                                   .cached_input = options.price->cached_input};
}

ProjectDependencyOptions dependency_options(const ReviewOptions& options) {
  // Paths are relative to ".", not options.root, as is the agent's root_dir below.
  return {.root = ".",
          .search_directories = search_directories(options),
          .system_include_directories = system_include_lister(options)};
}

// estimated_cost stays empty here; run() fills it when a model is used and its price is known.
// saved_tokens takes only the saved total.
reports::ModelUsage report_usage(const UsageTotals& totals) {
  return {.calls = totals.calls,
          .attempts = totals.attempts,
          .failed_calls = totals.failed_calls,
          .tokens = {.prompt = totals.tokens.prompt,
                     .cached = totals.tokens.cached,
                     .candidates = totals.tokens.candidates,
                     .thoughts = totals.tokens.thoughts,
                     .tool_use_prompt = totals.tokens.tool_use_prompt,
                     .total = totals.tokens.total,
                     .estimated_answers = totals.tokens.estimated_answers},
          .cache_hits = totals.cache_hits,
          .saved_tokens = totals.saved.total,
          .estimated_cost = std::nullopt};
}

std::vector<std::string> search_directories(const ReviewOptions& options) {
  // Configured directories win outright. Otherwise "include" and "src" are kept where they are
  // directories under root, returned relative, and a failed check counts as absent.
  if (!options.search_directories.empty()) return options.search_directories;
  std::vector<std::string> found;
  std::error_code ignored;
  for (const char* usual : {"include", "src"}) {
    if (std::filesystem::is_directory(std::filesystem::path(options.root) / usual, ignored))
      found.emplace_back(usual);
  }
  return found;
}

// The run's state, held by ReviewRun behind a unique_ptr, so its address does not change; the
// workers and the budget callback keep plain references to it.
struct detail::RunState {
  ReviewOptions options;
  ReviewInput input;
  ReviewServices services;

  // stop() overwrites a budget reason, but the budget callback never overwrites a stop's reason.
  std::string stop_reason;
  bool stopped = false;
  bool halted = false;  // no more files dispatched; those in flight finish
  // One signal per spawned worker, so stop() can cancel each; cleared once all have ended.
  std::vector<std::shared_ptr<asio::cancellation_signal>> workers;

  std::vector<std::string> order;
  // Read and advanced with no co_await in between, the only way a worker picks its file.
  std::size_t next = 0;
  // A slot still empty at the end means that file was not analysed.
  std::vector<std::optional<FileAnalysis>> analyses;  // by position in `order`
  // The deep pass's JSON text, parallel to analyses.
  std::vector<std::optional<std::string>> structured;

  std::shared_ptr<ProviderContext> context = std::make_shared<ProviderContext>();
  std::shared_ptr<model_gateway::DryRunCount> dry_run;  // null unless a dry run
  // The run owns the token counter, which holds the context; the context's dry-run layer only
  // borrows it (owning it there would make a cycle that is never freed). Declared after the
  // context so that it goes first.
  std::shared_ptr<TokenCounter> token_counter;
  std::shared_ptr<model_gateway::AnswerCache> cache;  // null without one
  std::shared_ptr<ProjectDependencyAnalyzer> analyzer;
  std::shared_ptr<ProbeWriter> probe_writer;
  std::shared_ptr<VettingAgent> agent;
  std::unique_ptr<ReviewTools> tools;  // with --tools and a model only

  // An empty provider counts as a model run here.
  bool uses_model() const { return options.provider != "offline"; }
};

namespace {

// One worker: takes positions until the order is used up or the run is stopped or halted. Both
// flags are checked only between files.
asio::awaitable<void> analyse_files(detail::RunState& state) {
  const bool model = state.uses_model();
  while (!state.stopped && !state.halted && state.next < state.order.size()) {
    const std::size_t position = state.next++;
    const std::string& path = state.order[position];
    if (state.services.progress) state.services.progress->file_started(path);
    FileAnalysis analysis;
    std::optional<std::string> structured;
    try {
      if (model) {
        std::optional<ToolSession> tools;
        if (state.tools) tools = state.tools->session_for(path);
        analysis = co_await state.agent->analyze_file(path, std::move(tools));
        // The deep structured pass follows only a successful first pass with no stop in between,
        // and changes the analysis only when it returns a result.
        if (state.options.deep && analysis.success && !state.stopped) {
          const auto result =
              co_await state.agent->analyze_file_structured(path, state.options.thinking);
          if (result) {
            take_security_issues(*result, analysis);
            structured = record::to_json(*result).dump();
          }
        }
      } else {
        analysis = co_await offline_file_analysis(*state.agent, *state.analyzer, path);
      }
    } catch (const std::exception& error) {
      // A dry run's refused call leaves this file unanalysed and goes on with the next.
      if (state.dry_run && !state.stopped && is_cancellation(error)) {
        // The file is shown as finished, but its slot stays empty, so the report lists it as not
        // analysed.
        if (state.services.progress) state.services.progress->file_finished(path, true);
        continue;
      }
      if (is_cancellation(error)) co_return;  // unfinished: left out of the report
      // Any other error becomes a failed record for this file, and the worker moves on to the
      // next.
      analysis = VettingAgent::failure_record(path, error.what());
    }
    if (state.services.progress) state.services.progress->file_finished(path, analysis.success);
    // Each result goes only to its own position's slot, whatever order the workers finish in.
    state.analyses[position] = std::move(analysis);
    state.structured[position] = std::move(structured);
  }
}

}  // namespace

ReviewRun::ReviewRun(ReviewOptions options, ReviewInput input, ReviewServices services)
    : state_(std::make_unique<detail::RunState>()) {
  state_->options = std::move(options);
  state_->input = std::move(input);
  state_->services = std::move(services);
  detail::RunState& state = *state_;
  // Checked before any layer is built.
  if (state.options.jobs < 1) throw std::invalid_argument("jobs: must be at least 1");

  // A layer added later is reached before those added earlier, as the cache comment below relies
  // on, so these two sit closest to the provider.
  state.context->add_layer(model_gateway::reject_blank_answers());
  state.context->add_layer(
      model_gateway::stop_on_refused_access([this](const std::string& message) {
        stop("the model refused the credentials: " + message);
      }));
  if (state.options.requests_per_minute || state.options.tokens_per_minute) {
    state.context->add_layer(
        model_gateway::pace_calls(std::make_shared<model_gateway::PaceSchedule>(
            state.options.requests_per_minute, state.options.tokens_per_minute)));
  }
  // After pacing, so that a call the budget refuses never waits for its turn first.
  if (state.options.max_calls || state.options.max_tokens || state.options.max_cost) {
    // Reaching a limit only halts: workers finish the files in flight and take no more.
    state.context->add_layer(model_gateway::hold_to_budget({.max_calls = state.options.max_calls,
                                                            .max_tokens = state.options.max_tokens,
                                                            .max_cost = state.options.max_cost,
                                                            .price = model_price(state.options)},
                                                           state.context->usage(),
                                                           [&state](const std::string& reason) {
                                                             // Ignored once the run is halted or stopped, so the
                                                             // first limit reached names the reason.
                                                             if (state.halted || state.stopped)
                                                               return;
                                                             state.halted = true;
                                                             state.stop_reason = reason;
                                                           }));
  }
  if (state.uses_model() && state.options.dry_run) {
    state.dry_run = std::make_shared<model_gateway::DryRunCount>();
    // Null for a provider without a token-count endpoint: its calls are estimated.
    if (state.options.count_tokens) {
      state.token_counter = create_token_counter(
          state.options.provider, state.options.api_key, state.options.model,
          state.options.timeout_seconds, state.options.max_retries,
          {.base_url = state.options.base_url, .ca_file = state.options.ca_file}, state.context);
    }
    // An aliasing pointer with an empty owner: it points at the counter without keeping it alive,
    // and it is null when no counter was made.
    const std::shared_ptr<TokenCounter> borrowed(std::shared_ptr<void>(),
                                                 state.token_counter.get());
    state.context->add_layer(model_gateway::dry_run_calls(state.dry_run, borrowed));
  }
  // Last, so that it is reached first: an answer found in the cache costs nothing else.
  if (state.uses_model() && !state.options.cache_dir.empty()) {
    // Cache problems are printed through the run's warning sink.
    auto cache = std::make_shared<model_gateway::AnswerCache>(
        state.options.cache_dir, [sink = state.services.warning_sink](const std::string& problem) {
          warnings::print(sink, problem);
        });
    state.cache = cache;
    state.context->add_layer(model_gateway::cache_answers(
        std::move(cache),
        {.provider = state.options.provider, .model = state.options.model, .settings = {}},
        state.context->usage()));
  }
  if (state.services.progress) {
    // Offline runs pass no price, so progress then shows tokens only; otherwise the cost is
    // estimated again from the running totals on each update.
    state.context->usage().set_observer([progress = state.services.progress,
                                         price = state.uses_model()
                                                     ? model_price(state.options)
                                                     : std::nullopt](const UsageTotals& totals) {
      progress->set_tokens(totals.tokens.total);
      if (price) progress->set_cost(model_gateway::estimated_cost(totals.tokens, *price));
    });
  }

  state.analyzer = std::make_shared<ProjectDependencyAnalyzer>(dependency_options(state.options));
  AnalysisConfig config;
  config.root_dir = ".";
  config.enable_code_generation = state.options.code_generation;
  config.enable_thinking = state.options.thinking;
  config.ai_provider = state.uses_model() ? state.options.provider : "offline";
  config.ai_api_key = state.options.api_key;
  config.ai_model = state.options.model;
  config.timeout_seconds = state.options.timeout_seconds;
  config.max_retries = state.options.max_retries;
  config.ai_base_url = state.options.base_url;
  config.ai_ca_file = state.options.ca_file;
  config.provider_context = state.context;
  config.warning_sink = state.services.warning_sink;
  // The scan runs before any file is analysed: the agent takes each file's imports from it.
  const auto dependencies = std::make_shared<ScannedDependencies>(state.analyzer);
  // Built without a probe writer; with a model and code generation it is replaced below by one
  // that has it, over the same config and dependencies.
  state.agent = std::make_shared<VettingAgent>(config, dependencies, nullptr, nullptr,
                                               state.services.reasoning);
  if (state.uses_model() && state.options.tools) {
    state.tools = std::make_unique<ReviewTools>(state.options.root, state.options.max_tool_calls,
                                                kToolResultBytes, state.options.verbosity > 0);
  }
  if (state.uses_model() && state.options.code_generation) {
    state.probe_writer = std::make_shared<ProbeWriter>(config);
    state.agent = std::make_shared<VettingAgent>(config, dependencies, nullptr, state.probe_writer,
                                                 state.services.reasoning);
  }
}

ReviewRun::~ReviewRun() = default;

bool ReviewRun::stopped() const {
  return state_->stopped;
}

std::optional<std::string> ReviewRun::stop_reason() const {
  // A halted run also reports its budget reason here, though stopped() stays false for it.
  if (!state_->stopped && !state_->halted) return std::nullopt;
  return state_->stop_reason;
}

ReviewRun::DryRunCount ReviewRun::dry_run_count() const {
  // Zero counts outside a dry run; otherwise a copy of the counts at the time of the call.
  if (!state_->dry_run) return {};
  return *state_->dry_run;
}

void ReviewRun::stop(std::string reason) {
  detail::RunState& state = *state_;
  // Only the first call records its reason and cancels. Before run() spawns workers the list is
  // empty, and the flag alone keeps workers from being spawned.
  if (state.stopped) return;
  state.stopped = true;
  state.stop_reason = std::move(reason);
  // Terminal cancellation ends a worker even mid-call; that file's slot stays empty.
  for (const auto& worker : state.workers) worker->emit(asio::cancellation_type::terminal);
}

asio::awaitable<reports::ReviewReport> ReviewRun::run() {
  detail::RunState& state = *state_;
  const auto started = std::chrono::steady_clock::now();
  const ReviewOptions& options = state.options;

  reports::ReviewReport report;
  report.tool_version = state.services.tool_version;
  report.settings = report_settings(options);
  report.files_selected = state.input.files.size();
  report.skipped = state.input.skipped;
  std::sort(report.skipped.begin(), report.skipped.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });

  // The scan comes before the structure, the ordering and any worker, since the agent reads each
  // file's imports from it.
  state.analyzer->scan_project();
  report.structure = project_structure(state.analyzer->dependencies_map());
  state.order = analysis_order(state.input.files, state.analyzer->dependencies_map());
  // One slot per ordered file, filled by position.
  state.analyses.assign(state.order.size(), std::nullopt);
  state.structured.assign(state.order.size(), std::nullopt);

  if (state.services.progress) state.services.progress->start(state.order.size());
  const auto executor = co_await asio::this_coro::executor;
  // No more workers than files; with no files none is spawned and the wait is skipped.
  const std::size_t worker_count =
      std::min<std::size_t>(static_cast<std::size_t>(options.jobs), state.order.size());
  std::size_t running = 0;
  // A timer that never expires serves as a completion event: the last worker's handler cancels it
  // and wakes the wait below.
  asio::steady_timer all_done(executor, std::chrono::steady_clock::time_point::max());
  // If stop() was already called, no worker is spawned and every file ends up not analysed.
  for (std::size_t worker = 0; worker < worker_count && !state.stopped; ++worker) {
    auto signal = std::make_shared<asio::cancellation_signal>();
    state.workers.push_back(signal);
    asio::co_spawn(executor, analyse_files(state),
                   asio::bind_cancellation_slot(signal->slot(), [&](std::exception_ptr) {
                     // Called when a worker ends for any reason, cancellation included.
                     if (--running == 0) all_done.cancel();
                   }));
  }
  // Spawned workers start only once this coroutine suspends, so none has finished yet.
  running = state.workers.size();
  if (running > 0) {
    boost::system::error_code ignored;
    // The cancel is the expected way out, so the aborted-wait error is dropped.
    co_await all_done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  state.workers.clear();
  // Cleanup and cache trimming wait until every worker has ended, so no call is still using them.
  if (state.probe_writer) state.probe_writer->cleanup();
  if (state.cache && options.cache_max_size) state.cache->trim(*options.cache_max_size);
  if (state.services.progress) state.services.progress->finish();

  FinishedAnalyses finished;
  // Collected in order position; add_findings sorts the lists by path afterwards.
  for (std::size_t position = 0; position < state.order.size(); ++position) {
    auto& analysis = state.analyses[position];
    if (!analysis) {
      finished.not_analysed.push_back(state.order[position]);
      continue;
    }
    if (state.structured[position])
      finished.structured.push_back({analysis->file_path, std::move(*state.structured[position])});
    finished.analyses.push_back(std::move(*analysis));
  }
  // A budget halt also marks the report incomplete with its reason.
  if (state.stopped || state.halted) finished.stop_reason = state.stop_reason;
  add_findings(report, std::move(finished), state.analyzer, options);

  const UsageTotals& totals = state.context->usage().totals();
  report.usage = report_usage(totals);
  if (state.uses_model()) {
    // Cost is reported only for a model run with a known price.
    if (const auto price = model_price(options))
      report.usage.estimated_cost = model_gateway::estimated_cost(totals.tokens, *price);
  }
  if (state.tools) report.tool_calls = state.tools->totals();
  report.elapsed_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  co_return report;
}

}  // namespace orvane::review
