#pragma once
// `orvane pr`: review the change of a pull request (the diff from the merge base of a base ref,
// with the work tree's edits unless narrowed), and show how far it reaches through the
// project's imports.
//
// The flags are the review command's shared ones (run_flags.hpp) plus the base, the scope, the
// prompt budget, the impact depth and --fail-on-request-changes. run_pr_command reads the
// change, its blast radius, asks the model (nothing is asked offline), writes the reports and
// prints a summary. Usage errors (a bad base among them) throw UsageError before anything is
// written; exit codes are those of review_command.hpp.

#include <CLI/CLI.hpp>
#include <memory>

namespace orvane::cli {

struct PrFlags;

// Registers `pr` and its flags on `app`; the returned value is filled by app.parse().
std::shared_ptr<PrFlags> add_pr_command(CLI::App& app);

// Runs the pull-request review the flags describe and returns its exit code.
int run_pr_command(const PrFlags& flags);

}  // namespace orvane::cli
