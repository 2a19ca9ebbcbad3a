/*
 * Registers and runs `pr`, which reviews the change between a base ref and the work tree and shows
 * which project files it reaches. run_pr_command checks the root and settings and collects the
 * changed files through git. It then moves into the root, scans the project's imports for the
 * blast radius, builds the model, and runs the model review as a coroutine on an io_context. Last,
 * it writes the reports, prints a summary and any failures, and picks an exit code. Incomplete
 * runs come first, then findings at or above --fail-on, then a REQUEST_CHANGES recommendation when
 * that flag is given.
 */
#include "pr_command.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "host/pr/blast_radius.hpp"
#include "host/pr/change_set.hpp"
#include "host/pr/pr_merge.hpp"
#include "host/pr/pr_run.hpp"
#include "host/pr/pr_writers.hpp"
#include "host/project_dependency_analyzer.hpp"
#include "host/review/review_run.hpp"
#include "models/severity.hpp"
#include "review_command.hpp"
#include "run_flags.hpp"

namespace orvane::cli {

// Extends the shared RunFlags, which run_settings turns into ReviewOptions; the fields here are
// specific to `pr`.
struct PrFlags : RunFlags {
  std::string base;
  bool staged = false;
  bool committed_only = false;
  bool fail_on_request_changes = false;
  std::size_t max_prompt_chars = pr::kDefaultMaxPromptChars;
  // Must be at least 1; this is checked in run_pr_command after run_settings, not at parse time.
  int max_impact_depth = 3;
};

std::shared_ptr<PrFlags> add_pr_command(CLI::App& app) {
  auto flags = std::make_shared<PrFlags>();
  CLI::App* command = app.add_subcommand(
      "pr", "Review a pull request's change and show which files of the project it reaches");
  PrFlags& f = *flags;
  add_run_flags(*command, f,
                "A directory of the git work tree to review (default: the current directory)");
  command->add_option("--base", f.base,
                      "Compare with the merge base of this ref and HEAD (default: the branch's "
                      "upstream, else origin/HEAD, else main)");
  // The option is kept so --committed-only can name it in excludes below.
  CLI::Option* staged =
      command->add_flag("--staged", f.staged, "Leave out unstaged edits of the work tree");
  command
      ->add_flag("--committed-only", f.committed_only,
                 "Review the committed change only (no staged or unstaged edits)")
      ->excludes(staged);
  command->add_flag("--fail-on-request-changes", f.fail_on_request_changes,
                    "Exit 1 when the model recommends REQUEST_CHANGES");
  command->add_option("--max-prompt-chars", f.max_prompt_chars,
                      "Largest prompt sent in one call; a larger diff is reviewed in several "
                      "parts (default: 600000)");
  command->add_option("--max-impact-depth", f.max_impact_depth,
                      "Levels of dependents shown in the blast radius (default: 3)");
  return flags;
}

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// All four formats are attempted even after one fails; the result is true only if every write
// succeeded.
bool write_reports(const review::ReviewOptions& options, const pr::PrReport& report) {
  bool all_written = true;
  const auto write = [&](const std::string& path, const std::function<std::string()>& make) {
    // write_report stands left of &&, so an earlier failure does not short-circuit the later
    // writes.
    all_written = write_report(path, make) && all_written;
  };
  write(options.json_path, [&] { return pr::to_pr_json(report); });
  write(options.markdown_path, [&] { return pr::to_pr_markdown(report); });
  write(options.sarif_path, [&] { return pr::to_pr_sarif(report); });
  write(options.rdjsonl_path, [&] { return pr::to_pr_rdjsonl(report); });
  return all_written;
}

// Prints one result line, then tool-call counts and the issue list only when verbosity is at least
// 0, so -q leaves just the line.
void print_pr_summary(std::ostream& out, const pr::PrReport& report, int verbosity) {
  std::size_t reviewed = 0;
  for (const pr::ChangedFile& file : report.files) reviewed += file.reviewed() ? 1 : 0;
  // reached_files takes both the blast radius and the changed files; its size is the "other files"
  // count.
  const auto reached = pr::reached_files(report.blast, report.files);
  std::string line = "Change against " + report.base + ": " + std::to_string(report.files.size()) +
                     " files (" + std::to_string(reviewed) + " reviewed), reaching " +
                     std::to_string(reached.size()) + " other files";
  if (report.result) {
    // One decimal place, so a risk score of 7.46 prints as "7.5/10".
    char risk[32];
    std::snprintf(risk, sizeof risk, "%.1f", report.result->risk_score);
    line += "; " + report.result->approval_recommendation + ", risk " + risk + "/10, " +
            std::to_string(report.result->issues.size()) + " issues";
  }
  // The part count is mentioned only when the diff was split, that is, more than one part.
  if (report.parts.size() > 1) line += " in " + std::to_string(report.parts.size()) + " parts";
  out << line << ".\n";
  if (verbosity >= 0 && report.tool_calls) {
    out << "Tool calls: " << report.tool_calls->calls << " (" << report.tool_calls->denied
        << " denied, " << report.tool_calls->errors << " errors)\n";
  }
  if (verbosity >= 0 && report.result) {
    for (std::size_t i = 0; i < report.result->issues.size(); ++i) {
      const PRIssueSchema& issue = report.result->issues[i];
      out << "  [" << severity::word(issue.severity) << "] " << issue.file_path;
      if (issue.line_number) out << ':' << *issue.line_number;
      out << ' ' << issue.title;
      // line_checks runs parallel to issues; the size check guards a shorter list, and the changed
      // and no_line checks add no note.
      if (i < report.line_checks.size() && report.line_checks[i] != pr::LineCheck::changed &&
          report.line_checks[i] != pr::LineCheck::no_line)
        out << " (" << pr::line_check_text(report.line_checks[i]) << ')';
      out << '\n';
    }
  }
}

// Why the run is incomplete, with every field a failed part's answer got wrong.
void print_failures(const pr::PrReport& report) {
  // A complete report prints nothing here.
  if (report.complete) return;
  std::cerr << "orvane: incomplete: " << report.incomplete_reason << '\n';
  for (std::size_t i = 0; i < report.parts.size(); ++i) {
    for (const FieldError& error : report.parts[i].validation_errors) {
      // Parts are numbered from 1 for the reader, and an empty field path is shown as "(root)".
      std::cerr << "  part " << i + 1 << ": " << (error.path.empty() ? "(root)" : error.path)
                << ": " << error.message << '\n';
    }
  }
}

}  // namespace

int run_pr_command(const PrFlags& flags) {
  // Timing starts before git and the import scan, so elapsed_seconds covers the whole command.
  const auto started = std::chrono::steady_clock::now();
  std::error_code error;
  const fs::path root = fs::absolute(flags.path).lexically_normal();
  if (!fs::is_directory(root, error)) throw UsageError("'" + flags.path + "' is not a directory");
  review::ReviewOptions options = run_settings(flags, root, "the change and the files it reaches");
  if (flags.max_impact_depth < 1) throw UsageError("--max-impact-depth must be at least 1");

  pr::ChangeSet change;
  try {
    // --committed-only wins, then --staged, else all; for example, `--staged` alone gives
    // ChangeScope::staged. excludes already rules out both flags together.
    change = pr::collect_change({.root = root.string(),
                                 .base = flags.base,
                                 .scope = flags.committed_only ? pr::ChangeScope::committed
                                          : flags.staged       ? pr::ChangeScope::staged
                                                               : pr::ChangeScope::all,
                                 .selection = {.root = root.string(),
                                               .include = options.include,
                                               .exclude = options.exclude,
                                               .max_file_size = options.max_file_size}});
  } catch (const pr::ChangeError& failure) {
    // A git or base-ref failure becomes a usage error, raised before anything is written.
    throw UsageError(failure.what());
  }

  // From here on paths are relative to the project, as git gave them.
  fs::current_path(root);
  options.root = ".";
  pr::PrReport report;
  report.tool_version = ORVANE_VERSION;
  report.base = change.base;
  report.merge_base = change.merge_base;
  report.scope = change.scope;
  report.files = std::move(change.files);
  report.max_impact_depth = flags.max_impact_depth;
  // The scan runs after the working directory moved to the root, so its paths match the relative
  // ones git gave for the changed files.
  ProjectDependencyAnalyzer analyzer(review::dependency_options(options));
  analyzer.scan_project();
  report.blast = pr::blast_radius(analyzer, report.files, flags.max_impact_depth);

  // The tool transcript is kept only above the default verbosity, and the tools' root is "."
  // because the working directory is now the project.
  const pr::PrModelOptions model_options{
      .provider = options.provider,
      .api_key = options.api_key,
      .model = options.model,
      .base_url = options.base_url,
      .ca_file = options.ca_file,
      .timeout_seconds = options.timeout_seconds,
      .max_retries = options.max_retries,
      .jobs = options.jobs,
      .max_prompt_chars = flags.max_prompt_chars,
      .limits = {.max_calls = options.max_calls,
                 .max_tokens = options.max_tokens,
                 .max_cost = options.max_cost,
                 .price = review::model_price(options)},
      .requests_per_minute = options.requests_per_minute,
      .tokens_per_minute = options.tokens_per_minute,
      .cache_dir = options.cache_dir,
      .cache_max_size = options.cache_max_size,
      .on_cache_problem =
          [](const std::string& problem) { std::cerr << "orvane: " << problem << '\n'; },
      .tools = options.tools,
      .max_tool_calls = options.max_tool_calls,
      .keep_tool_transcript = options.verbosity > 0,
      .root = "."};
  // The loop outlives the model: the provider's connections belong to it.
  asio::io_context io;
  pr::PrModel model;
  // Both building the model and budgeting the diff may throw invalid_argument, which becomes a
  // usage error; without a provider no budget is computed, since no model is asked.
  try {
    model = pr::make_pr_model(model_options);
    if (model.provider) pr::diff_budget(report, model_options);
  } catch (const std::invalid_argument& failure) {
    throw UsageError(failure.what());
  }
  // When a report is written to standard output, the summary goes to standard error.
  std::ostream& summary_stream = report_uses_stdout(options) ? std::cerr : std::cout;
  if (options.progress && model.provider) {
    std::cerr << "orvane: reviewing " << report.files.size() << " changed files against "
              << report.base << " with " << options.model << '\n';
  }

  // The coroutine runs on io until no work is left; get() then rethrows any exception it ended
  // with, and main turns that into kIncomplete.
  auto done =
      asio::co_spawn(io, pr::review_with_model(report, model_options, model), asio::use_future);
  io.run();
  done.get();
  report.elapsed_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Reports are written before the summary and failures are printed, and a failed write makes the
  // run incomplete.
  const bool written = write_reports(options, report);
  print_pr_summary(summary_stream, report, options.verbosity);
  print_failures(report);
  // Incompleteness outranks findings: a partial run returns kIncomplete even if it found issues
  // above the threshold.
  if (!report.complete || !written) return kIncomplete;
  if (pr::issues_at_or_above(report, options.fail_on) > 0) return kFindings;
  // With --fail-on-request-changes, a recommendation whose rank is 2 also exits with kFindings;
  // without a result, nothing is checked.
  if (flags.fail_on_request_changes && report.result &&
      pr::recommendation_rank(report.result->approval_recommendation) == 2)
    return kFindings;
  return kSuccess;
}

}  // namespace orvane::cli
