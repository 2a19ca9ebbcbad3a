/*
 * Registers and runs `mcp`, which serves the read and search file skills, plus write_file when
 * allowed, to a Model Context Protocol client over standard input and output. The root is checked
 * and made canonical. It then becomes both the sandbox's only allowed directory and the process's
 * working directory before the server is built, so relative tool paths resolve against it.
 * run_mcp_command blocks in serve_stdio and returns kSuccess when that returns.
 */
#include "mcp_command.hpp"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>

#include "host/mcp/mcp_server.hpp"
#include "host/mcp/stdio_transport.hpp"
#include "review_command.hpp"
#include "skills/disk_tools.hpp"

namespace orvane::cli {

namespace fs = std::filesystem;

struct McpFlags {
  std::string root;
  bool allow_write = false;
};

std::shared_ptr<McpFlags> add_mcp_command(CLI::App& app) {
  auto flags = std::make_shared<McpFlags>();
  CLI::App* mcp = app.add_subcommand(
      "mcp",
      "Serve the file tools (read, search, write) to Model Context Protocol clients on stdio");
  // required() makes CLI11 refuse a run without --root, so the root is never empty when
  // run_mcp_command starts.
  mcp->add_option("--root", flags->root, "The directory every path is confined to")->required();
  mcp->add_flag("--allow-write", flags->allow_write,
                "Also offer write_file (without it, nothing under the root is changed)");
  return flags;
}

int run_mcp_command(const McpFlags& flags) {
  std::error_code error;
  // The error_code overload does not throw, so an unreadable or missing root is reported as "not a
  // directory".
  if (!fs::is_directory(flags.root, error)) {
    throw UsageError("'" + flags.root + "' is not a directory");
  }
  // canonical resolves symlinks and `..`, so the sandbox holds the real path that later requests
  // are compared with.
  const fs::path root = fs::canonical(flags.root);
  auto sandbox = std::make_shared<SandboxValidator>(std::vector<fs::path>{root});
  // Relative paths in requests name files under the root, and a search starts there.
  fs::current_path(root);

  // Each entry pairs a skill with a flag that is true for the two reading skills and false for
  // write_file; all three share one sandbox.
  std::vector<mcp::McpTool> tools = {
      {std::make_shared<ReadFileSkill>(SkillFields{.sandbox = sandbox}), true},
      {std::make_shared<SearchFilesSkill>(SkillFields{.sandbox = sandbox}), true},
  };
  // Without --allow-write, write_file never enters the list, so a client cannot discover or call
  // it.
  if (flags.allow_write) {
    tools.push_back({std::make_shared<WriteFileSkill>(SkillFields{.sandbox = sandbox}), false});
  }
  mcp::McpServer server(
      std::move(tools),
      {.name = "orvane",
       .version = ORVANE_VERSION,
       .instructions = "File tools confined to the directory " + root.string() +
                       ": relative paths start there, and paths leading outside are refused."},
      [](std::string_view line) { std::cerr << "orvane mcp: " << line << '\n'; });

  // A client that goes away shows as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::cerr << "orvane mcp: serving " << root.string()
            << (flags.allow_write ? " (read and write)" : " (read only)") << '\n';
  mcp::serve_stdio(server, STDIN_FILENO, STDOUT_FILENO);
  return kSuccess;
}

}  // namespace orvane::cli
