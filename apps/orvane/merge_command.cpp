/*
 * Registers and runs `merge`, which rebuilds the reports of a sharded review from its shard report
 * files. run_merge_command reads every shard, checks that they fit together and that the first
 * one's version matches this build. It rebuilds the review options from the first shard's settings
 * and takes only the report, baseline, fail-on and verbosity choices from the command line. It
 * then selects the project's files again, checks them against the shards, moves into the project
 * root, merges, and hands the report to finish_review as a single review would. Shard errors
 * surface as UsageError.
 */
#include "merge_command.hpp"

#include <filesystem>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/review/file_selection.hpp"
#include "host/review/shard_merge.hpp"
#include "host/review/shard_report.hpp"
#include "models/severity.hpp"
#include "review_command.hpp"
#include "review_outputs.hpp"
#include "run_flags.hpp"

namespace orvane::cli {

namespace fs = std::filesystem;

struct MergeFlags {
  CLI::App* command = nullptr;
  std::vector<std::string> shard_paths;
  std::string project = ".";
  std::string fail_on = "none";
  // Only the report and baseline paths and the SARIF category are read from here; every other
  // review setting comes from the shards.
  review::ReviewOptions reports;  // the report paths only
  bool quiet = false;
};

std::shared_ptr<MergeFlags> add_merge_command(CLI::App& app) {
  auto flags = std::make_shared<MergeFlags>();
  MergeFlags& f = *flags;
  f.command = app.add_subcommand(
      "merge",
      "Merge the shard reports of 'orvane review --shard' into the reports one run would give");
  // A required positional vector, so at least one path is given and shards.front() below has an
  // element once the loop completes.
  f.command->add_option("SHARD", f.shard_paths, "The shard reports, one per shard")->required();
  f.command->add_option("--project", f.project,
                        "The project the shards reviewed, in the same state (default: the "
                        "current directory); its imports are scanned again for the impact");
  add_report_flags(*f.command, f.fail_on, f.reports);
  add_baseline_flags(*f.command, f.reports);
  f.command->add_flag("-q,--quiet", f.quiet, "Print only errors and a one-line result");
  return flags;
}

int run_merge_command(const MergeFlags& flags) {
  // For example, `--project ../app/` started in /work/x becomes /work/app/.
  const fs::path root = fs::absolute(flags.project).lexically_normal();
  std::error_code error;
  if (!fs::is_directory(root, error))
    throw UsageError("--project '" + flags.project + "' is not a directory");
  std::vector<review::ShardReport> shards;
  std::vector<std::string> paths;
  try {
    // paths grows in step with shards, so index i names shard i in the error messages of
    // check_shards and check_project.
    for (const std::string& path : flags.shard_paths) {
      shards.push_back(review::read_shard_report(path));
      paths.push_back(path);
    }
    review::check_shards(shards, paths);
  } catch (const review::ShardError& failure) {
    throw UsageError(failure.what());
  }
  // The first shard's tool version must equal this build's version string exactly.
  if (shards.front().tool_version != ORVANE_VERSION)
    throw UsageError("the shards were made by orvane " + shards.front().tool_version +
                     ", this is orvane " + ORVANE_VERSION);

  review::ReviewOptions options;
  try {
    review::apply_shard_settings(shards.front().settings, options);
  } catch (const review::ShardError& failure) {
    throw UsageError("'" + paths.front() + "': " + failure.what());
  }
  // fail_on comes from the merge command line, not the shards; parse_threshold throws
  // invalid_argument for a value it does not accept.
  options.fail_on = flags.fail_on;
  try {
    severity::parse_threshold(options.fail_on);
  } catch (const std::invalid_argument& failure) {
    throw UsageError(std::string("--fail-on: ") + failure.what());
  }
  // These paths are resolved here, before the working directory moves to the project root below.
  options.json_path = absolute_from_start(flags.reports.json_path);
  options.markdown_path = absolute_from_start(flags.reports.markdown_path);
  options.sarif_path = absolute_from_start(flags.reports.sarif_path);
  options.rdjsonl_path = absolute_from_start(flags.reports.rdjsonl_path);
  options.sarif_category = flags.reports.sarif_category;
  options.baseline_path = absolute_from_start(flags.reports.baseline_path);
  options.write_baseline_path = absolute_from_start(flags.reports.write_baseline_path);
  // Only two verbosity values arise here: -1 with --quiet, else 0.
  options.verbosity = flags.quiet ? -1 : 0;
  // The baseline is read before merging, so a bad baseline fails as a usage error before any
  // report is written.
  const std::set<std::string> baseline = read_baseline_flag(options);

  // Files are selected with the absolute root while the working directory is still the starting
  // one.
  const review::FileSelection selection = select_files(options, root.string());
  // Paths relative to the project, as the shards saw them.
  fs::current_path(root);
  options.root = ".";
  try {
    // The freshly selected files must agree with what the shards recorded, because the merge
    // rescans the project's imports.
    review::check_project(shards, paths, selection);
  } catch (const review::ShardError& failure) {
    throw UsageError(failure.what());
  }

  // The shards are moved into the merge and are not used afterwards.
  reports::ReviewReport report =
      review::merge_shards(std::move(shards), selection, options, ORVANE_VERSION);
  // When a report is written to standard output, the summary goes to standard error so the two do
  // not mix.
  std::ostream& summary = report_uses_stdout(options) ? std::cerr : std::cout;
  return finish_review(options, report, baseline, summary);
}

}  // namespace orvane::cli
