#pragma once
// ReviewRun: one whole-project review, from the selected files to the report.
//
// The run scans the project's imports once (the graph serves the agent, the schedule, the
// impact and the report), orders the files dependencies first, analyses up to `jobs` files at
// once on the caller's event loop, then extracts the bugs and their impact. With a model
// provider each file goes through the agent (and its structured analysis with `deep`); with
// "offline" no model is called and each file gets what needs no model (imports, missing
// imports, blank files). A file whose analysis fails is kept as a failed analysis and the run
// goes on; refused credentials stop the run at once.
//
// REQUIRES: the project root is the process's working directory and `input.files` are paths
// relative to it with "/", so every path the agent, the analyzer and the bug identifiers see is
// the same on every machine.
//
// Thread-safety: one run is used from the thread running its event loop; stop() may be called
// from a handler on that loop (a signal, a time-out).

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/progress_manager.hpp"
#include "core/warnings.hpp"
#include "host/model_gateway/dry_run.hpp"
#include "host/model_gateway/price_table.hpp"
#include "host/project_dependency_analyzer.hpp"
#include "host/providers/model_usage.hpp"
#include "host/reports/review_report.hpp"
#include "host/review/review_options.hpp"
#include "host/review/review_progress.hpp"

namespace orvane::review {

namespace detail {
struct RunState;
}

struct ReviewInput {
  std::vector<std::string> files;             // to analyse, relative to the root
  std::vector<reports::SkippedFile> skipped;  // left out, with their reasons
};

struct ReviewServices {
  std::shared_ptr<ReviewProgress> progress;    // may be null
  std::shared_ptr<ProgressManager> reasoning;  // shows the model's reasoning; may be null
  std::string tool_version;
  warnings::Sink warning_sink;  // where the core's warning lines go; null for standard output
};

// Where C and C++ includes and Python absolute imports are looked for beyond the root: the
// options' directories, else "include" and "src" when they exist under the root.
std::vector<std::string> search_directories(const ReviewOptions& options);

// What the dependency scan of a run started in the project's root uses: the search directories
// above and the system include directories (configured, else the compilers').
ProjectDependencyOptions dependency_options(const ReviewOptions& options);

// The price the options give for their model, in the gateway's form; nullopt when none is known.
std::optional<model_gateway::ModelPrice> model_price(const ReviewOptions& options);

// A run's usage totals as the reports give them (the estimated cost left to the caller, who
// knows the model's price).
reports::ModelUsage report_usage(const UsageTotals& totals);

class ReviewRun {
 public:
  // `options.provider` must be resolved ("gemini", "offline", ...). Throws std::invalid_argument
  // for settings the providers refuse (model id, base URL, CA file).
  ReviewRun(ReviewOptions options, ReviewInput input, ReviewServices services);
  ReviewRun(const ReviewRun&) = delete;
  ReviewRun& operator=(const ReviewRun&) = delete;
  ~ReviewRun();

  // Runs the review and returns its report; `complete` is false when the run was stopped or
  // files failed. Throws only for failures of the scan itself (an unreadable root).
  boost::asio::awaitable<reports::ReviewReport> run();

  // Stops dispatching files and cancels the analyses in flight; the report then holds what was
  // finished. The first reason given is kept. Safe to call more than once, or before run().
  void stop(std::string reason);

  bool stopped() const;

  // Why the run stopped dispatching (interrupted, refused credentials, a spend limit reached);
  // nullopt when it was not stopped.
  std::optional<std::string> stop_reason() const;

  // After run() with options.dry_run: the first call of each file the cache could not answer,
  // counted with its prompt tokens (by the provider with options.count_tokens, see dry_run.hpp).
  // A file's later calls (--deep, --code-generation) depend on that first answer and are not
  // counted.
  using DryRunCount = model_gateway::DryRunCount;
  DryRunCount dry_run_count() const;

 private:
  std::unique_ptr<detail::RunState> state_;
};

}  // namespace orvane::review
