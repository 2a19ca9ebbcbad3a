#pragma once
// The protocol's stdio transport: newline-delimited messages read from one descriptor and
// answered on another, until the input ends.
//
// Each line (a trailing carriage return dropped, blank lines skipped) goes to the server in the
// order read, and its answer, when there is one, is written whole with its newline before the
// next line is handled. A line longer than the limit is discarded up to its newline and
// answered with a parse error (the limit is `max_message_bytes`), so one oversized message cannot
// exhaust memory.
//
// Blocks on both descriptors, which stay owned by the caller. Returns at the end of the input;
// a failed read or write throws std::system_error (a closed output reaches the caller as EPIPE
// only when SIGPIPE is ignored).

#include <cstddef>

#include "host/mcp/mcp_server.hpp"

namespace orvane::mcp {

inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;

void serve_stdio(McpServer& server, int input, int output,
                 std::size_t max_message_bytes = kMaxMessageBytes);

}  // namespace orvane::mcp
