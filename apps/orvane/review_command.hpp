#pragma once
// `orvane review`: the flags, and the run from the parsed settings to the exit code.
//
// The flags are registered on a CLI11 sub-command; run_review_command then reads the
// configuration file, lays the flags over it, selects the files, runs the review on one event
// loop (Ctrl-C and SIGTERM stop it; a second one exits at once), writes the reports and prints
// a short summary. Usage and configuration errors throw UsageError before anything is written.

#include <CLI/CLI.hpp>
#include <memory>
#include <stdexcept>
#include <string>

namespace orvane::cli {

// Exit codes, the same for every command.
enum ExitCode : int {
  kSuccess = 0,     // complete, nothing at or above --fail-on
  kFindings = 1,    // complete, with findings at or above --fail-on
  kUsage = 2,       // usage or configuration error; nothing was written
  kIncomplete = 3,  // interrupted, stopped by the model's refusal, failed files or reports
};

// Bad input: one line for the user, exit code kUsage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReviewFlags;

// Registers `review` and its flags on `app`; the returned value is filled by app.parse().
std::shared_ptr<ReviewFlags> add_review_command(CLI::App& app);

// Runs the review the flags describe and returns its exit code.
int run_review_command(const ReviewFlags& flags);

}  // namespace orvane::cli
