#pragma once
// `orvane mcp`: the file skills served to Model Context Protocol clients over stdio.
//
// The server reads newline-delimited JSON-RPC on standard input, answers on standard output
// and logs on standard error, until its input ends. Every path a client names is confined to
// the root (relative paths start there); write_file is offered only with --allow-write. A root
// that is not a directory throws UsageError before anything is served.

#include <CLI/CLI.hpp>
#include <memory>

namespace orvane::cli {

struct McpFlags;

// Registers `mcp` and its flags on `app`; the returned value is filled by app.parse().
std::shared_ptr<McpFlags> add_mcp_command(CLI::App& app);

// Serves until the client closes standard input; returns the exit code.
int run_mcp_command(const McpFlags& flags);

}  // namespace orvane::cli
