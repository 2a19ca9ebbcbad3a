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

#include "host/progress/terminal_progress.hpp"
#include "host/reports/json_report.hpp"
#include "host/reports/markdown_report.hpp"
#include "host/reports/rdjsonl_report.hpp"
#include "host/reports/report_file.hpp"
#include "host/reports/sarif_report.hpp"
#include "host/reports/suppressions.hpp"
#include "host/review/config_file.hpp"
#include "host/review/file_selection.hpp"
#include "host/review/review_run.hpp"
#include "models/severity.hpp"
#include "review_summary.hpp"

namespace orvane::cli {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The progress display as the run sees it.
class ProgressAdapter final : public review::ReviewProgress {
 public:
  explicit ProgressAdapter(std::shared_ptr<progress::TerminalProgress> display)
      : display_(std::move(display)) {}
  void start(std::size_t total_files) override { display_->start(total_files); }
  void file_started(const std::string& path) override { display_->file_started(path); }
  void file_finished(const std::string& path, bool succeeded) override {
    display_->file_finished(path, succeeded);
  }
  void set_tokens(std::int64_t total_tokens) override { display_->set_tokens(total_tokens); }
  void finish() override { display_->finish(); }

 private:
  std::shared_ptr<progress::TerminalProgress> display_;
};

// A path the user gave, made absolute against the directory the command started in ("-" and
// empty stay as they are), so that moving into the project does not change what it names.
std::string absolute_from_start(const std::string& path) {
  if (path.empty() || path == "-") return path;
  return fs::absolute(path).lexically_normal().string();
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void check_settings(const review::ReviewOptions& options) {
  if (options.jobs < 1) throw UsageError("--jobs must be at least 1");
  if (options.provider != "gemini" && options.provider != "offline")
    throw UsageError("unknown provider '" + options.provider + "' (known: gemini, offline)");
  try {
    severity::parse_threshold(options.fail_on);
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--fail-on: ") + error.what());
  }
  if (!(options.timeout_seconds > 0)) throw UsageError("--timeout-seconds must be positive");
  if (options.max_retries < 0) throw UsageError("--max-retries must not be negative");
  if (options.max_tool_calls < 0) throw UsageError("--max-tool-calls must not be negative");
}

// Where the command writes its summary: standard error when a report takes standard output.
bool report_uses_stdout(const review::ReviewOptions& options) {
  for (const std::string* path : {&options.json_path, &options.markdown_path, &options.sarif_path,
                                  &options.rdjsonl_path, &options.write_baseline_path}) {
    if (*path == "-") return true;
  }
  return false;
}

// The files an inline suppression could matter in: those holding a bug (a comment suppresses a
// bug of its own file only), each once, in path order.
std::vector<std::string> files_with_bugs(const reports::ReviewReport& report) {
  std::vector<std::string> files;
  for (const auto& bug : report.bugs) files.push_back(bug->file_path);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// Writes every report asked for; returns false (after saying why) when one could not be written.
bool write_reports(const review::ReviewOptions& options, const reports::ReviewReport& report) {
  bool all_written = true;
  const auto write = [&](const std::string& path, auto make_content) {
    if (path.empty()) return;
    try {
      reports::write_report_file(path, make_content());
    } catch (const std::exception& error) {
      std::cerr << "orvane: " << error.what() << '\n';
      all_written = false;
    }
  };
  write(options.json_path, [&] { return reports::to_json_report(report); });
  write(options.markdown_path, [&] { return reports::to_markdown_report(report); });
  write(options.sarif_path,
        [&] { return reports::to_sarif_report(report, options.sarif_category); });
  write(options.rdjsonl_path, [&] { return reports::to_rdjsonl_report(report); });
  write(options.write_baseline_path, [&] { return reports::baseline_text(report); });
  return all_written;
}

}  // namespace

struct ReviewFlags {
  CLI::App* command = nullptr;
  std::string path = ".";
  std::string config_path;
  std::string provider;
  std::string model;
  std::string base_url;
  double timeout_seconds = 0;
  int max_retries = 0;
  int jobs = 0;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::uint64_t max_file_size = 0;
  std::vector<std::string> search_directories;
  bool deep = false;
  bool thinking = false;
  bool code_generation = false;
  bool tools = false;
  int max_tool_calls = 0;
  std::string fail_on;
  review::ReviewOptions reports;  // the report paths only
  bool no_progress = false;
  bool quiet = false;
  bool verbose = false;

  bool given(const std::string& name) const { return command->count(name) > 0; }
};

std::shared_ptr<ReviewFlags> add_review_command(CLI::App& app) {
  auto flags = std::make_shared<ReviewFlags>();
  CLI::App* review = app.add_subcommand(
      "review", "Review a whole project: every file, its bugs and how far each one reaches");
  flags->command = review;
  ReviewFlags& f = *flags;
  review->add_option("PATH", f.path, "The project to review (default: the current directory)");
  review->add_option("--provider", f.provider,
                     "gemini or offline (default: gemini when a key is set, else offline)");
  review->add_option("--model", f.model, "Model id (default: gemini-3.5-flash)");
  review->add_option("--base-url", f.base_url,
                     "API root (plain http:// only for loopback addresses)");
  review->add_option("--timeout-seconds", f.timeout_seconds,
                     "Time allowed for one model call, retries included (default: 120)");
  review->add_option("--max-retries", f.max_retries,
                     "Retries of a model call that failed transiently (default: 3)");
  review->add_option("-j,--jobs", f.jobs, "Model calls in flight at once (default: 8)");
  review->add_option("--include", f.include,
                     "Only review files matching this glob (repeatable, relative to PATH)");
  review->add_option("--exclude", f.exclude,
                     "Skip files matching this glob (repeatable; wins over --include)");
  review->add_option("--max-file-size", f.max_file_size,
                     "Skip files larger than this many bytes (default: 1048576)");
  review->add_option("--search-dir", f.search_directories,
                     "Also resolve C/C++ includes and Python imports here (repeatable, relative "
                     "to PATH; default: include and src when present)");
  review->add_flag("--deep", f.deep,
                   "Also run the structured analysis per file and take its security issues");
  review->add_flag("--thinking", f.thinking, "Ask the model for its reasoning (shown with -v)");
  review->add_flag("--code-generation", f.code_generation,
                   "Let the model write analysis code for each file first");
  review->add_flag("--tools", f.tools,
                   "Let the model read and search the project's files while it analyses a file");
  review->add_option("--max-tool-calls", f.max_tool_calls,
                     "With --tools: at most this many tool calls per file (default: 8)");
  review->add_option("--fail-on", f.fail_on,
                     "Exit 1 when a bug at or above this severity is found: none (default), "
                     "critical, high, medium, low, info");
  review->add_option("--json", f.reports.json_path, "Write the JSON report here (- for stdout)");
  review->add_option("--markdown", f.reports.markdown_path,
                     "Write the Markdown report here (- for stdout)");
  review->add_option("--sarif", f.reports.sarif_path,
                     "Write the SARIF 2.1.0 report here (- for stdout)");
  review->add_option("--sarif-category", f.reports.sarif_category,
                     "The SARIF run's category (automationDetails.id)");
  review->add_option("--rdjsonl", f.reports.rdjsonl_path,
                     "Write reviewdog diagnostics here, one per line (- for stdout)");
  review->add_option("--baseline", f.reports.baseline_path,
                     "Bugs listed in this baseline file are reported as suppressed");
  review->add_option("--write-baseline", f.reports.write_baseline_path,
                     "Write the identifiers of every bug found to this baseline file");
  review->add_flag("--no-progress", f.no_progress, "Do not show the progress display");
  review->add_flag("-q,--quiet", f.quiet, "Print only errors and a one-line result");
  review->add_flag("-v,--verbose", f.verbose, "Show the model's reasoning");
  review->add_option("--config", f.config_path,
                     "A TOML file of these settings (default: .orvane.toml in PATH)");
  return flags;
}

namespace {

// Defaults, then the configuration file, then the flags the user gave.
review::ReviewOptions settings_from(const ReviewFlags& flags, const fs::path& root) {
  review::ReviewOptions options;
  std::optional<review::ConfigFileSettings> file_settings;
  try {
    if (!flags.config_path.empty()) {
      file_settings =
          review::read_config_file(flags.config_path, review::ConfigOrigin::named_by_user);
    } else if (fs::exists(root / ".orvane.toml")) {
      file_settings = review::read_config_file((root / ".orvane.toml").string(),
                                               review::ConfigOrigin::found_in_project);
    }
  } catch (const review::ConfigFileError& error) {
    throw UsageError(error.what());
  }
  if (file_settings) review::apply_config(*file_settings, options);

  if (flags.given("--provider")) options.provider = flags.provider;
  if (flags.given("--model")) options.model = flags.model;
  if (flags.given("--base-url")) options.base_url = flags.base_url;
  if (flags.given("--timeout-seconds")) options.timeout_seconds = flags.timeout_seconds;
  if (flags.given("--max-retries")) options.max_retries = flags.max_retries;
  if (flags.given("--jobs")) options.jobs = flags.jobs;
  if (flags.given("--include")) options.include = flags.include;
  if (flags.given("--exclude")) options.exclude = flags.exclude;
  if (flags.given("--max-file-size")) options.max_file_size = flags.max_file_size;
  if (flags.given("--search-dir")) options.search_directories = flags.search_directories;
  if (flags.given("--deep")) options.deep = true;
  if (flags.given("--thinking")) options.thinking = true;
  if (flags.given("--code-generation")) options.code_generation = true;
  if (flags.given("--tools")) options.tools = true;
  if (flags.given("--max-tool-calls")) options.max_tool_calls = flags.max_tool_calls;
  if (flags.given("--fail-on")) options.fail_on = flags.fail_on;
  options.json_path = absolute_from_start(flags.reports.json_path);
  options.markdown_path = absolute_from_start(flags.reports.markdown_path);
  options.sarif_path = absolute_from_start(flags.reports.sarif_path);
  options.rdjsonl_path = absolute_from_start(flags.reports.rdjsonl_path);
  options.baseline_path = absolute_from_start(flags.reports.baseline_path);
  options.write_baseline_path = absolute_from_start(flags.reports.write_baseline_path);
  options.sarif_category = flags.reports.sarif_category;
  options.verbosity = flags.quiet ? -1 : (flags.verbose ? 1 : 0);
  options.progress = !flags.no_progress && !flags.quiet;

  options.api_key = environment("GEMINI_API_KEY");
  if (options.api_key.empty()) options.api_key = environment("GOOGLE_API_KEY");
  if (options.provider.empty()) {
    options.provider = options.api_key.empty() ? "offline" : "gemini";
    if (options.api_key.empty() && options.verbosity >= 0) {
      std::cerr << "orvane: no API key found: reviewing offline (imports, cycles and their "
                   "reach only). Set GEMINI_API_KEY to review with the model.\n";
    }
  }
  check_settings(options);
  return options;
}

}  // namespace

int run_review_command(const ReviewFlags& flags) {
  std::error_code error;
  const fs::path root = fs::absolute(flags.path).lexically_normal();
  if (!fs::is_directory(root, error)) throw UsageError("'" + flags.path + "' is not a directory");
  review::ReviewOptions options = settings_from(flags, root);
  // The baseline is read before anything runs: a bad one is a usage error.
  std::set<std::string> baseline;
  if (!options.baseline_path.empty()) {
    try {
      baseline = reports::read_baseline(options.baseline_path);
    } catch (const std::exception& failure) {
      throw UsageError(failure.what());
    }
  }

  review::FileSelection selection;
  try {
    selection = review::select_review_files({.root = root.string(),
                                             .include = options.include,
                                             .exclude = options.exclude,
                                             .max_file_size = options.max_file_size});
  } catch (const review::FileSelectionError& failure) {
    throw UsageError(failure.what());
  }

  // From here on every path is relative to the project, so bug identifiers do not depend on
  // where the project is checked out or where the command was started.
  fs::current_path(root);
  options.root = ".";

  const bool summary_to_stderr = report_uses_stdout(options);
  std::ostream& summary_stream = summary_to_stderr ? std::cerr : std::cout;
  auto display = std::make_shared<progress::TerminalProgress>(
      std::cerr, [] { return std::chrono::steady_clock::now(); },
      progress::ProgressOptions{.terminal = ::isatty(STDERR_FILENO) == 1,
                                .show_progress = options.progress,
                                .verbosity = options.verbosity,
                                .terminal_width = {}});
  review::ReviewInput input;
  input.files = std::move(selection.files);
  input.skipped = std::move(selection.skipped);
  review::ReviewServices services;
  services.progress = std::make_shared<ProgressAdapter>(display);
  services.reasoning = display;
  services.tool_version = ORVANE_VERSION;
  // A report on standard output must not be mixed with the core's warning lines.
  if (summary_to_stderr)
    services.warning_sink = std::shared_ptr<std::ostream>(&std::cerr, [](std::ostream*) {});
  // A report on standard output must not be mixed with the core's warning lines.

  // The loop outlives the run: the run's connections belong to it.
  asio::io_context io;
  review::ReviewRun run(options, std::move(input), services);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  int signals_seen = 0;
  std::function<void(const boost::system::error_code&, int)> on_signal =
      [&](const boost::system::error_code& failure, int) {
        if (failure) return;
        if (++signals_seen > 1) {
          std::cerr << "\norvane: stopped at once\n";
          std::_Exit(kIncomplete);
        }
        std::cerr << "\norvane: stopping (press Ctrl-C again to quit at once); writing the "
                     "reports of the files already reviewed\n";
        run.stop("interrupted");
        signals.async_wait(on_signal);
      };
  signals.async_wait(on_signal);
  asio::steady_timer ticker(io);
  bool finished = false;
  std::function<void(const boost::system::error_code&)> on_tick =
      [&](const boost::system::error_code& failure) {
        if (failure || finished) return;
        display->tick();
        ticker.expires_after(std::chrono::seconds(1));
        ticker.async_wait(on_tick);
      };
  ticker.expires_after(std::chrono::seconds(1));
  ticker.async_wait(on_tick);

  auto result = asio::co_spawn(io, run.run(), asio::use_future);
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
  finished = true;
  signals.cancel();
  ticker.cancel();
  reports::ReviewReport report = result.get();

  try {
    reports::apply_suppressions(
        report, baseline,
        reports::scan_inline_suppressions(fs::current_path(), files_with_bugs(report)));
  } catch (const std::exception& failure) {
    std::cerr << "orvane: " << failure.what() << '\n';
  }
  const bool written = write_reports(options, report);
  print_summary(summary_stream, report, options.verbosity);
  if (!report.complete || !written) return kIncomplete;
  return reports::fails_threshold(report, options.fail_on) ? kFindings : kSuccess;
}

}  // namespace orvane::cli
