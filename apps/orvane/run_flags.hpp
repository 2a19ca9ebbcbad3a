#pragma once
// The flags `orvane review` and `orvane pr` share (provider, model, jobs, file selection,
// spend limits and pacing, answer cache, tool calls, reports, output), and the settings they
// give: defaults, then the
// configuration file, then the flags the user gave, then the key from the environment.
//
// Usage and configuration errors throw UsageError (review_command.hpp) before anything runs.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/review/review_options.hpp"

namespace orvane::cli {

struct RunFlags {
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
  std::string fail_on;
  review::ReviewOptions reports;  // the report paths only
  std::int64_t max_calls = 0;
  std::int64_t max_tokens = 0;
  double max_cost = 0;
  std::int64_t rpm = 0;
  std::int64_t tpm = 0;
  std::string cache_dir;
  bool no_cache = false;
  std::int64_t cache_max_size = 0;
  bool tools = false;
  int max_tool_calls = 0;
  bool no_progress = false;
  bool quiet = false;
  bool verbose = false;

  bool given(const std::string& name) const { return command->count(name) > 0; }
};

// Registers --fail-on and the report flags (--json, --markdown, --sarif, --rdjsonl) on `command`.
void add_report_flags(CLI::App& command, std::string& fail_on, review::ReviewOptions& reports);

// Registers the shared flags on `command`; `path_help` describes its PATH argument.
void add_run_flags(CLI::App& command, RunFlags& flags, const std::string& path_help);

// The settings the shared flags give for the project at `root`. `offline_scope` says what a
// run without a key still does, for the note printed when none is found. Throws UsageError.
review::ReviewOptions run_settings(const RunFlags& flags, const std::filesystem::path& root,
                                   std::string_view offline_scope);

// A path the user gave, made absolute against the directory the command started in ("-" and
// empty stay as they are), so that moving into the project does not change what it names.
std::string absolute_from_start(const std::string& path);

// The value of the environment variable `name`, empty when it is not set.
std::string environment(const char* name);

// Where model answers are kept by default: $XDG_CACHE_HOME/orvane, else ~/.cache/orvane; empty
// when neither is known.
std::string default_cache_directory();

// Whether a report goes to standard output (the summary then goes to standard error).
bool report_uses_stdout(const review::ReviewOptions& options);

// Writes the text `make` gives to `path` (nothing when `path` is empty); when it cannot be
// written, says why on standard error and returns false.
bool write_report(const std::string& path, const std::function<std::string()>& make);

}  // namespace orvane::cli
