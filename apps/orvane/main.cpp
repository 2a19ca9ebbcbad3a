// orvane: reviews a project's source code with a language model.
//
// The one place where exceptions and run outcomes become exit codes (see review_command.hpp).

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "cache_command.hpp"
#include "mcp_command.hpp"
#include "merge_command.hpp"
#include "pr_command.hpp"
#include "review_command.hpp"

// Every sub-command's flags are registered before the single parse, then exactly one runner is
// chosen; parse errors and exceptions from runners become exit codes only here.
int main(int argc, char** argv) {
  using namespace orvane::cli;
  CLI::App app(
      "Reviews a project's source code with a language model: per-file analyses, bugs "
      "with stable identifiers and severities, and how far each bug reaches through "
      "the project's imports.",
      "orvane");
  app.set_version_flag("--version", std::string("orvane ") + ORVANE_VERSION);
  app.require_subcommand(1);
  const auto review_flags = add_review_command(app);
  const auto cache_flags = add_cache_command(app);
  const auto mcp_flags = add_mcp_command(app);
  const auto pr_flags = add_pr_command(app);
  const auto merge_flags = add_merge_command(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    std::cerr << "orvane: " << error.what() << "\nRun 'orvane --help' for usage.\n";
    return kUsage;
  }
  try {
    if (app.got_subcommand("review")) return run_review_command(*review_flags);
    // `cache` is tested through its own flags, because its parsed() check goes through the
    // sub-command pointer kept there.
    if (cache_command_given(*cache_flags)) return run_cache_command(*cache_flags);
    if (app.got_subcommand("mcp")) return run_mcp_command(*mcp_flags);
    if (app.got_subcommand("pr")) return run_pr_command(*pr_flags);
    if (app.got_subcommand("merge")) return run_merge_command(*merge_flags);
    // Reached only if the parsed sub-command has no branch above.
    return kUsage;
  } catch (const UsageError& error) {
    std::cerr << "orvane: " << error.what() << '\n';
    return kUsage;
  } catch (const std::exception& error) {
    std::cerr << "orvane: " << error.what() << '\n';
    return kIncomplete;
  }
}
