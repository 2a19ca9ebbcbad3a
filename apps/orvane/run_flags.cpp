/*
 * Turns the shared run flags into checked review settings. add_run_flags binds each flag to a
 * RunFlags field. run_settings then starts from the defaults, lays the configuration file over
 * them, then each flag the user actually gave, picks the provider and key from the environment,
 * finds the model's price, and runs check_settings last. Failures throw UsageError. write_report
 * and report_uses_stdout serve the report writers of each command.
 */
#include "run_flags.hpp"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "host/model_gateway/price_table.hpp"
#include "host/reports/report_file.hpp"
#include "host/review/config_file.hpp"
#include "models/severity.hpp"
#include "review_command.hpp"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

// Runs on the merged settings, so a bad value from the configuration file is caught as well as one
// from a flag.
void check_settings(const review::ReviewOptions& options) {
  if (options.jobs < 1) throw UsageError("--jobs must be at least 1");
  if (options.provider != "gemini" && options.provider != "openai" && options.provider != "offline")
    throw UsageError("unknown provider '" + options.provider +
                     "' (known: gemini, openai, offline)");
  try {
    // Only checked here; the parsed threshold is thrown away.
    severity::parse_threshold(options.fail_on);
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--fail-on: ") + error.what());
  }
  // Written as !(x > 0) so that NaN is rejected along with zero and negative values; --max-cost
  // below does the same.
  if (!(options.timeout_seconds > 0)) throw UsageError("--timeout-seconds must be positive");
  if (options.max_retries < 0) throw UsageError("--max-retries must not be negative");
  if (options.max_calls && *options.max_calls < 0)
    throw UsageError("--max-calls must not be negative");
  if (options.max_tokens && *options.max_tokens < 0)
    throw UsageError("--max-tokens must not be negative");
  if (options.max_cost && !(*options.max_cost >= 0))
    throw UsageError("--max-cost must not be negative");
  if (options.max_tool_calls < 0) throw UsageError("--max-tool-calls must not be negative");
  if (options.requests_per_minute && *options.requests_per_minute <= 0)
    throw UsageError("--rpm must be a positive number");
  if (options.tokens_per_minute && *options.tokens_per_minute <= 0)
    throw UsageError("--tpm must be a positive number");
  // A cost limit needs a price to estimate against. Offline makes no paid calls, so it is exempt.
  // The message lists the built-in table's models, not those priced in the configuration.
  if (options.max_cost && options.provider != "offline" && !options.price) {
    std::string known;
    for (const auto& [model, price] : model_gateway::builtin_prices())
      known += (known.empty() ? "" : ", ") + model;
    throw UsageError("--max-cost: no price is known for model '" + options.model +
                     "' (known: " + known + ")");
  }
}

}  // namespace

std::string environment(const char* name) {
  // An unset variable and an empty one both give an empty string, and callers treat them alike.
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string default_cache_directory() {
  const std::string xdg = environment("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored and HOME is tried instead; with neither usable the result
  // is empty.
  if (!xdg.empty() && fs::path(xdg).is_absolute()) return (fs::path(xdg) / "orvane").string();
  const std::string home = environment("HOME");
  if (!home.empty()) return (fs::path(home) / ".cache" / "orvane").string();
  return {};
}

void add_report_flags(CLI::App& command, std::string& fail_on, review::ReviewOptions& reports) {
  command.add_option("--fail-on", fail_on,
                     "Exit 1 when a finding at or above this severity is found: none (default), "
                     "critical, high, medium, low, info");
  command.add_option("--json", reports.json_path, "Write the JSON report here (- for stdout)");
  command.add_option("--markdown", reports.markdown_path,
                     "Write the Markdown report here (- for stdout)");
  command.add_option("--sarif", reports.sarif_path,
                     "Write the SARIF 2.1.0 report here (- for stdout)");
  command.add_option("--rdjsonl", reports.rdjsonl_path,
                     "Write reviewdog diagnostics here, one per line (- for stdout)");
}

void add_run_flags(CLI::App& command, RunFlags& f, const std::string& path_help) {
  // f keeps the address of command, so command must outlive any use of f that reads it.
  f.command = &command;
  command.add_option("PATH", f.path, path_help);
  command.add_option("--provider", f.provider,
                     "gemini, openai (OpenAI-compatible servers, local ones included) or offline "
                     "(default: gemini when a key is set, else offline)");
  command.add_option("--model", f.model,
                     "Model id (default: gemini-3.5-flash; required with --provider openai)");
  command.add_option("--base-url", f.base_url,
                     "API root, e.g. http://127.0.0.1:8080/v1 for a local openai-compatible "
                     "server (plain http:// only for loopback addresses)");
  command.add_option("--timeout-seconds", f.timeout_seconds,
                     "Time allowed for one model call, retries included (default: 120)");
  command.add_option("--max-retries", f.max_retries,
                     "Retries of a model call that failed transiently (default: 3)");
  command.add_option("-j,--jobs", f.jobs, "Model calls in flight at once (default: 8)");
  command.add_option("--include", f.include,
                     "Only review files matching this glob (repeatable, relative to PATH)");
  command.add_option("--exclude", f.exclude,
                     "Skip files matching this glob (repeatable; wins over --include)");
  command.add_option("--max-file-size", f.max_file_size,
                     "Skip files larger than this many bytes (default: 1048576)");
  command.add_option("--search-dir", f.search_directories,
                     "Also resolve C/C++ includes and Python imports here (repeatable, relative "
                     "to PATH; default: include and src when present)");
  add_report_flags(command, f.fail_on, f.reports);
  command.add_option("--max-calls", f.max_calls,
                     "Stop dispatching once this many model calls were made (exit 3)");
  command.add_option("--max-tokens", f.max_tokens,
                     "Stop dispatching before the billed tokens would pass this (exit 3)");
  command.add_option("--max-cost", f.max_cost,
                     "Stop dispatching before the estimated cost in USD would pass this (exit 3)");
  command.add_option("--rpm", f.rpm, "Send at most this many model requests in any minute");
  command.add_option("--tpm", f.tpm,
                     "Send at most this many prompt tokens (estimated) in any minute");
  command.add_option("--cache-dir", f.cache_dir,
                     "Keep model answers here (default: $XDG_CACHE_HOME/orvane, else "
                     "~/.cache/orvane)");
  command.add_flag("--no-cache", f.no_cache, "Neither read nor store model answers");
  // CLI11 rejects a negative size while parsing, before run_settings sees it.
  command
      .add_option("--cache-max-size", f.cache_max_size,
                  "After the run, evict the least recently used answers beyond this many bytes")
      ->check(CLI::NonNegativeNumber);
  command.add_flag("--tools", f.tools,
                   "Let the model read and search the project's files while it analyses");
  command.add_option("--max-tool-calls", f.max_tool_calls,
                     "With --tools: at most this many tool calls per model answer (a file in "
                     "review, a part of the change in pr; default: 8)");
  command.add_flag("--no-progress", f.no_progress, "Do not show the progress display");
  command.add_flag("-q,--quiet", f.quiet, "Print only errors and a one-line result");
  command.add_flag("-v,--verbose", f.verbose, "Show the model's reasoning");
  command.add_option("--config", f.config_path,
                     "A TOML file of these settings (default: .orvane.toml in PATH)");
}

review::ReviewOptions run_settings(const RunFlags& flags, const fs::path& root,
                                   std::string_view offline_scope) {
  review::ReviewOptions options;
  std::optional<review::ConfigFileSettings> file_settings;
  // An explicit --config takes the place of the project's .orvane.toml instead of adding to it,
  // and the two are read with different origins.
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
  // The precedence is ReviewOptions defaults, then the file, then only the flags actually given,
  // so an unspecified flag's default never hides a file setting.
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
  if (flags.given("--fail-on")) options.fail_on = flags.fail_on;
  // Report paths come from the flags alone, and each is made absolute from the starting directory.
  options.json_path = absolute_from_start(flags.reports.json_path);
  options.markdown_path = absolute_from_start(flags.reports.markdown_path);
  options.sarif_path = absolute_from_start(flags.reports.sarif_path);
  options.rdjsonl_path = absolute_from_start(flags.reports.rdjsonl_path);
  if (flags.given("--max-calls")) options.max_calls = flags.max_calls;
  if (flags.given("--max-tokens")) options.max_tokens = flags.max_tokens;
  if (flags.given("--max-cost")) options.max_cost = flags.max_cost;
  if (flags.given("--rpm")) options.requests_per_minute = flags.rpm;
  if (flags.given("--tpm")) options.tokens_per_minute = flags.tpm;
  if (flags.given("--cache-max-size")) options.cache_max_size = flags.cache_max_size;
  // Unless --no-cache is set, the cache directory is always replaced, by --cache-dir or by the
  // XDG/HOME default.
  if (!flags.no_cache) {
    options.cache_dir = flags.given("--cache-dir") ? absolute_from_start(flags.cache_dir)
                                                   : default_cache_directory();
  }
  // The flag can only turn tools on, never off a configuration that enabled them.
  if (flags.given("--tools")) options.tools = true;
  if (flags.given("--max-tool-calls")) options.max_tool_calls = flags.max_tool_calls;
  // Quiet wins over verbose: -q -v gives -1. Quiet also hides the progress display.
  options.verbosity = flags.quiet ? -1 : (flags.verbose ? 1 : 0);
  options.progress = !flags.no_progress && !flags.quiet;

  if (options.provider == "openai") {
    options.api_key = environment("OPENAI_API_KEY");
    // The model must have been named explicitly, by flag or file; the default model id is not
    // accepted for an OpenAI-compatible server.
    if (!flags.given("--model") && !(file_settings && file_settings->model))
      throw UsageError("--provider openai needs --model (the model's name on the server)");
    if (options.base_url.empty() && options.api_key.empty())
      throw UsageError(
          "--provider openai without --base-url reaches OpenAI's API, which needs "
          "OPENAI_API_KEY; for a local server give its --base-url (e.g. "
          "http://127.0.0.1:8080/v1)");
  } else {
    // Any provider other than openai, including offline and one not yet chosen, takes
    // GEMINI_API_KEY, then GOOGLE_API_KEY.
    options.api_key = environment("GEMINI_API_KEY");
    if (options.api_key.empty()) options.api_key = environment("GOOGLE_API_KEY");
  }
  // With no provider from the flags or the file, having a key chooses gemini; otherwise the run
  // goes offline, with a notice unless quiet.
  if (options.provider.empty()) {
    options.provider = options.api_key.empty() ? "offline" : "gemini";
    if (options.api_key.empty() && options.verbosity >= 0) {
      std::cerr << "orvane: no API key found: reviewing offline (" << offline_scope
                << " only). Set GEMINI_API_KEY to review with the model.\n";
    }
  }
  // The model's price: the configuration's, else the built-in table's.
  model_gateway::PriceTable overrides;
  for (const auto& [model, price] : options.prices) {
    overrides[model] = {
        .input = price.input, .output = price.output, .cached_input = price.cached_input};
  }
  // Prices from the configuration are passed as overrides to the built-in table. options.price
  // stays unset when neither knows the model, which is what check_settings tests for --max-cost.
  if (const auto price = model_gateway::price_of(options.model, overrides)) {
    options.price = review::ModelPriceSetting{
        .input = price->input, .output = price->output, .cached_input = price->cached_input};
  }
  check_settings(options);
  return options;
}

std::string absolute_from_start(const std::string& path) {
  // The stdout marker "-" and an empty, unrequested path pass through as they are.
  if (path.empty() || path == "-") return path;
  // Resolved against the current directory at the time of the call, so "out/../r.json" run from
  // /work becomes "/work/r.json".
  return fs::absolute(path).lexically_normal().string();
}

bool report_uses_stdout(const review::ReviewOptions& options) {
  for (const std::string* path : {&options.json_path, &options.markdown_path, &options.sarif_path,
                                  &options.rdjsonl_path, &options.write_baseline_path}) {
    // True when any of the five report outputs, baseline included, goes to stdout.
    if (*path == "-") return true;
  }
  return false;
}

bool write_report(const std::string& path, const std::function<std::string()>& make) {
  // The text is built only for a requested report; an exception from building it or from writing
  // it is printed and turns into false.
  if (path.empty()) return true;
  try {
    reports::write_report_file(path, make());
    return true;
  } catch (const std::exception& error) {
    std::cerr << "orvane: " << error.what() << '\n';
    return false;
  }
}

}  // namespace orvane::cli
