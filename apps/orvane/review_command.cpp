/*
 * Registers and runs `review`, the whole-project review, which ends in one of three ways: a
 * dry-run listing, a shard report, or the full reports. run_review_command builds the options,
 * decides on a shard, reads the baseline and selects files. It then moves into the project root so
 * every path is relative. It drives ReviewRun as a coroutine on an io_context, one handler at a
 * time, next to a signal handler and a one-second ticker for the progress display. The signal
 * handler stops the run on the first SIGINT or SIGTERM and exits at once on the second. The
 * finished report goes to print_dry_run, finish_shard or finish_review.
 */
#include "review_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "host/model_gateway/price_table.hpp"
#include "host/progress/terminal_progress.hpp"
#include "host/reports/report_summary.hpp"
#include "host/review/config_file.hpp"
#include "host/review/file_selection.hpp"
#include "host/review/review_run.hpp"
#include "host/review/shard_report.hpp"
#include "review_outputs.hpp"
#include "review_summary.hpp"
#include "run_flags.hpp"
#include "shard_flags.hpp"

namespace orvane::cli {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The progress display as the run sees it.
class ProgressAdapter final : public review::ReviewProgress {
 public:
  // Forwards each ReviewProgress callback unchanged to a TerminalProgress; the same display is
  // also handed to services.reasoning, so both write to one display.
  explicit ProgressAdapter(std::shared_ptr<progress::TerminalProgress> display)
      : display_(std::move(display)) {}
  void start(std::size_t total_files) override { display_->start(total_files); }
  void file_started(const std::string& path) override { display_->file_started(path); }
  void file_finished(const std::string& path, bool succeeded) override {
    display_->file_finished(path, succeeded);
  }
  void set_tokens(std::int64_t total_tokens) override { display_->set_tokens(total_tokens); }
  void set_cost(double dollars) override { display_->set_cost(dollars); }
  void finish() override { display_->finish(); }

 private:
  std::shared_ptr<progress::TerminalProgress> display_;
};

// Where a dry run's prompt tokens come from.
std::string token_source(const review::ReviewRun::DryRunCount& count) {
  // No counted calls and no failure means every call was estimated. For example, 3 of 5 calls
  // counted gives "3 calls counted by the provider, 2 estimated as bytes / 4".
  if (count.counted_calls == 0 && count.count_failure.empty()) return "bytes / 4";
  if (count.counted_calls == count.calls) return "counted by the provider";
  std::string source = std::to_string(count.counted_calls) + " calls counted by the provider, " +
                       std::to_string(count.calls - count.counted_calls) +
                       " estimated as bytes / 4";
  if (!count.count_failure.empty()) source += " after a failed count: " + count.count_failure;
  return source;
}

// What a dry run found: the files, the calls it would pay for, their estimated prompt tokens
// and cost, and what the cache saves.
void print_dry_run(std::ostream& out, const review::ReviewOptions& options,
                   const std::vector<std::string>& files, const reports::ReviewReport& report,
                   const review::ReviewRun::DryRunCount& count) {
  out << "Dry run: no model call was made.\nFiles that would be analysed (" << files.size()
      << "):\n";
  for (const std::string& file : files) out << "  " << file << '\n';
  // An offline review lists the files but has no calls, tokens or cost to report.
  if (!report.settings.model_analysis) {
    out << "Model calls: none (offline review)\n";
    return;
  }
  out << "Model calls: " << count.calls << " to pay for, " << report.usage.cache_hits
      << " answered from the cache (a file's calls after its first, with --deep or "
         "--code-generation, are not counted)\n";
  out << "Estimated prompt tokens: " << count.prompt_tokens << " (" << token_source(count)
      << "); the cache saves " << report.usage.saved_tokens << " tokens\n";
  // Without a price for the model, tokens are still shown above, but the cost is reported as
  // unknown.
  if (!options.price) {
    out << "Estimated cost: unknown (no price is known for model " << options.model << ")\n";
    return;
  }
  // Only the prompt tokens are known before any answer, so both usages are priced as plain prompt
  // tokens, with every other count zero and total equal to prompt.
  const TokenUsage prompts{.prompt = count.prompt_tokens,
                           .cached = 0,
                           .candidates = 0,
                           .thoughts = 0,
                           .tool_use_prompt = 0,
                           .total = count.prompt_tokens};
  const TokenUsage saved{.prompt = report.usage.saved_tokens,
                         .cached = 0,
                         .candidates = 0,
                         .thoughts = 0,
                         .tool_use_prompt = 0,
                         .total = report.usage.saved_tokens};
  const model_gateway::ModelPrice price{.input = options.price->input,
                                        .output = options.price->output,
                                        .cached_input = options.price->cached_input};
  out << "Estimated cost: " << reports::usd_text(model_gateway::estimated_cost(prompts, price))
      << " for the prompts (the answers' tokens are not known before); the cache saves about "
      << reports::usd_text(model_gateway::estimated_cost(saved, price)) << "\n";
}

}  // namespace

// Extends the shared RunFlags with review-only flags; the three shard fields together decide
// whether this run is a shard.
struct ReviewFlags : RunFlags {
  bool impact_conditional_includes = false;
  bool deep = false;
  bool thinking = false;
  bool code_generation = false;
  bool dry_run = false;
  bool count_tokens = false;
  std::string shard;
  // Optional, so an absent --shards differs from any number given.
  std::optional<int> shards;
  std::string shard_output;
};

std::shared_ptr<ReviewFlags> add_review_command(CLI::App& app) {
  auto flags = std::make_shared<ReviewFlags>();
  CLI::App* review = app.add_subcommand(
      "review", "Review a whole project: every file, its bugs and how far each one reaches");
  ReviewFlags& f = *flags;
  add_run_flags(*review, f, "The project to review (default: the current directory)");
  review->add_flag("--impact-conditional-includes", f.impact_conditional_includes,
                   "Let bug impact also follow C/C++ includes written inside #if blocks");
  review->add_flag("--deep", f.deep,
                   "Also run the structured analysis per file and take its security issues");
  review->add_flag("--thinking", f.thinking, "Ask the model for its reasoning (shown with -v)");
  review->add_flag("--code-generation", f.code_generation,
                   "Let the model write analysis code for each file first");
  add_baseline_flags(*review, f.reports);
  review->add_flag("--dry-run", f.dry_run,
                   "Make no model call: list the files, the calls, the estimated tokens and "
                   "cost, and what the cache saves; write no report");
  review->add_flag("--count-tokens", f.count_tokens,
                   "With --dry-run: count the prompt tokens with the provider's token-count "
                   "endpoint (free, not a model call) instead of estimating them");
  review->add_option("--shard", f.shard,
                     "Analyse only shard I of N (I/N, from 1) of the files and write a shard "
                     "report for 'orvane merge'; every shard scans the whole project");
  review->add_option("--shards", f.shards,
                     "The number of shards, this one given by JOB_COMPLETION_INDEX (from 0, as "
                     "Kubernetes Indexed Jobs set it) unless --shard is given");
  review->add_option("--shard-output", f.shard_output,
                     "Where a shard writes its shard report (required with a shard)");
  return flags;
}

namespace {

// The review's own settings that the shared checks do not cover.
void check_review_settings(const review::ReviewOptions& options) {
  // A real run would ignore --count-tokens, so it is refused without --dry-run.
  if (options.count_tokens && !options.dry_run)
    throw UsageError(
        "--count-tokens needs --dry-run (a real run reads the tokens from the answers)");
  // Falling back to estimates would present them as counts the user asked for.
  if (options.count_tokens && options.provider == "openai")
    throw UsageError(
        "--count-tokens: the openai provider has no token-count endpoint; without --count-tokens "
        "the dry run estimates the tokens as bytes / 4");
}

// The shared settings, then the review's own flags.
review::ReviewOptions settings_from(const ReviewFlags& flags, const fs::path& root) {
  review::ReviewOptions options = run_settings(flags, root, "imports, cycles and their reach");
  // These flags are applied only when given, so they can turn a setting on but never turn off one
  // that run_settings set.
  if (flags.given("--impact-conditional-includes")) options.impact_conditional_includes = true;
  // dry_run and count_tokens are always taken from the flags, and are checked together right
  // after.
  options.dry_run = flags.dry_run;
  options.count_tokens = flags.count_tokens;
  check_review_settings(options);
  if (flags.given("--deep")) options.deep = true;
  if (flags.given("--thinking")) options.thinking = true;
  if (flags.given("--code-generation")) options.code_generation = true;
  options.baseline_path = absolute_from_start(flags.reports.baseline_path);
  options.write_baseline_path = absolute_from_start(flags.reports.write_baseline_path);
  options.sarif_category = flags.reports.sarif_category;
  return options;
}

// A shard writes only its shard report: the reports come from `orvane merge`.
void check_shard_flags(const ReviewFlags& flags, const review::ReviewOptions& options,
                       const std::optional<review::ShardSpec>& shard) {
  // Without a shard, --shard-output has nothing to write and is refused.
  if (!shard) {
    if (!flags.shard_output.empty())
      throw UsageError("--shard-output needs --shard I/N (or --shards N)");
    return;
  }
  // A dry-run shard writes no shard report, so it may omit --shard-output.
  if (flags.shard_output.empty() && !options.dry_run)
    throw UsageError("a shard needs --shard-output FILE for its shard report");
  // Any report or baseline path is refused for a shard; for example, `--shard 1/4 --json out.json`
  // is a usage error.
  for (const auto& [name, path] :
       {std::pair{"--json", options.json_path}, std::pair{"--markdown", options.markdown_path},
        std::pair{"--sarif", options.sarif_path}, std::pair{"--rdjsonl", options.rdjsonl_path},
        std::pair{"--baseline", options.baseline_path},
        std::pair{"--write-baseline", options.write_baseline_path}}) {
    if (!path.empty())
      throw UsageError(std::string(name) +
                       " is not for a shard: 'orvane merge' writes the reports from the shard "
                       "reports");
  }
}

// A shard's identity, its output path, the fingerprint of the full selection taken before
// narrowing, and the files it analysed.
struct ShardRun {
  review::ShardSpec shard;
  std::string output;         // the shard report's path, absolute
  std::string project_state;  // project_fingerprint of the whole selection
  std::vector<std::string> files;
};
// Writes the shard report of a shard's run and prints its summary. Exit 0 when the shard is
// complete: --fail-on is the merge's to apply.
int finish_shard(const review::ReviewOptions& options, const ShardRun& shard,
                 const reports::ReviewReport& report, const review::ReviewRun& run) {
  // The shard report carries the settings with their fingerprint and the project fingerprint,
  // which the merge compares across shards.
  review::ShardReport shard_report;
  shard_report.shard = shard.shard;
  shard_report.tool_version = ORVANE_VERSION;
  shard_report.settings = review::shard_settings(options, ORVANE_VERSION);
  shard_report.settings_fingerprint = review::settings_fingerprint(shard_report.settings);
  shard_report.project_fingerprint = shard.project_state;
  shard_report.files = shard.files;
  shard_report.analyses = report.analyses;
  shard_report.structured = report.structured;
  shard_report.not_analysed = report.not_analysed;
  shard_report.stop_reason = run.stop_reason();
  shard_report.usage = report.usage;
  shard_report.tool_calls = report.tool_calls;
  shard_report.elapsed_seconds = report.elapsed_seconds;
  const bool written =
      write_report(shard.output, [&] { return review::shard_report_text(shard_report); });
  print_summary(std::cout, report, options.verbosity);
  // kSuccess only when the run is complete and the shard report was written; findings never change
  // the exit code here.
  return report.complete && written ? kSuccess : kIncomplete;
}

}  // namespace

int run_review_command(const ReviewFlags& flags) {
  std::error_code error;
  const fs::path root = fs::absolute(flags.path).lexically_normal();
  if (!fs::is_directory(root, error)) throw UsageError("'" + flags.path + "' is not a directory");
  review::ReviewOptions options = settings_from(flags, root);
  // JOB_COMPLETION_INDEX is read from the environment, and shard_from_flags decides whether it
  // applies.
  const std::optional<review::ShardSpec> shard =
      shard_from_flags(flags.shard, flags.shards, environment("JOB_COMPLETION_INDEX"));
  // Shard flags are checked before anything is selected or read, so a misuse fails early.
  check_shard_flags(flags, options, shard);
  std::optional<ShardRun> shard_run;
  if (shard) {
    shard_run = ShardRun{.shard = *shard,
                         .output = absolute_from_start(flags.shard_output),
                         .project_state = {},
                         .files = {}};
  }
  // The baseline is read before anything runs: a bad one is a usage error.
  const std::set<std::string> baseline = read_baseline_flag(options);

  // Files are selected with the absolute root while the working directory is still the starting
  // one.
  review::FileSelection selection = select_files(options, root.string());

  // From here on every path is relative to the project, so bug identifiers do not depend on
  // where the project is checked out or where the command was started.
  fs::current_path(root);
  options.root = ".";
  // A shard scans the whole project but analyses only its own files.
  if (shard_run) {
    // The fingerprint covers the whole selection before it is narrowed, so every shard of one
    // project state carries the same value.
    shard_run->project_state = review::project_fingerprint(selection);
    selection.files = review::shard_files(selection.files, shard_run->shard);
    shard_run->files = selection.files;
  }

  const bool summary_to_stderr = report_uses_stdout(options);
  std::ostream& summary_stream = summary_to_stderr ? std::cerr : std::cout;
  // Progress goes to standard error, drawn as a terminal display only when standard error is a
  // TTY.
  auto display = std::make_shared<progress::TerminalProgress>(
      std::cerr, [] { return std::chrono::steady_clock::now(); },
      progress::ProgressOptions{.terminal = ::isatty(STDERR_FILENO) == 1,
                                .show_progress = options.progress,
                                .verbosity = options.verbosity,
                                .terminal_width = {}});
  review::ReviewInput input;
  // The file list is copied for a dry run before the move below empties selection.files; a copy
  // made after the move would be empty.
  const std::vector<std::string> selected_files =
      options.dry_run ? selection.files : std::vector<std::string>();
  input.files = std::move(selection.files);
  input.skipped = std::move(selection.skipped);
  // When a report uses standard output, warning_sink wraps std::cerr with a deleter that does
  // nothing, so the shared pointer never deletes the global stream.
  review::ReviewServices services;
  services.progress = std::make_shared<ProgressAdapter>(display);
  services.reasoning = display;
  services.tool_version = ORVANE_VERSION;
  // A report on standard output must not be mixed with the core's warning lines.
  if (summary_to_stderr)
    services.warning_sink = std::shared_ptr<std::ostream>(&std::cerr, [](std::ostream*) {});

  // The loop outlives the run: the run's connections belong to it.
  asio::io_context io;
  review::ReviewRun run(options, std::move(input), services);
  // Each handler runs on io between the run's own steps, so run.stop is called from the same
  // thread as the run.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  int signals_seen = 0;
  std::function<void(const boost::system::error_code&, int)> on_signal =
      [&](const boost::system::error_code& failure, int) {
        // An error here includes the cancellation issued once the run has finished.
        if (failure) return;
        // std::_Exit ends the process on the second signal without running destructors or atexit
        // handlers, and writes no report.
        if (++signals_seen > 1) {
          std::cerr << "\norvane: stopped at once\n";
          std::_Exit(kIncomplete);
        }
        std::cerr << "\norvane: stopping (press Ctrl-C again to quit at once); writing the "
                     "reports of the files already reviewed\n";
        run.stop("interrupted");
        // The wait is re-armed so a second signal is caught instead of taking the default action.
        signals.async_wait(on_signal);
      };
  signals.async_wait(on_signal);
  asio::steady_timer ticker(io);
  bool finished = false;
  std::function<void(const boost::system::error_code&)> on_tick =
      [&](const boost::system::error_code& failure) {
        // finished is set before the cancel, so a tick already queued does not reschedule itself.
        if (failure || finished) return;
        display->tick();
        ticker.expires_after(std::chrono::seconds(1));
        ticker.async_wait(on_tick);
      };
  ticker.expires_after(std::chrono::seconds(1));
  ticker.async_wait(on_tick);

  // io.run() would not return while the signal wait and the ticker stay armed, so handlers run one
  // at a time until the future is ready.
  auto result = asio::co_spawn(io, run.run(), asio::use_future);
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
  // Cancelling makes both pending handlers run with operation_aborted, which ends them.
  finished = true;
  signals.cancel();
  ticker.cancel();
  // get() rethrows any exception the run ended with.
  reports::ReviewReport report = result.get();
  if (options.dry_run) {
    print_dry_run(std::cout, options, selected_files, report, run.dry_run_count());
    // A dry run writes no report; one that was interrupted still returns kIncomplete.
    return run.stopped() ? kIncomplete : kSuccess;
  }

  // A shard ends with its shard report; --fail-on and the baseline are left to `orvane merge`.
  if (shard_run) return finish_shard(options, *shard_run, report, run);
  return finish_review(options, report, baseline, summary_stream);
}

}  // namespace orvane::cli
