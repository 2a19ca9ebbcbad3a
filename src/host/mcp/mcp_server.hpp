#pragma once
// McpServer: the Model Context Protocol's server side for a set of skills, one message at a time.
//
// `handle` takes one JSON-RPC message (the text of one line) and returns the text of the answer,
// or no value when none is due (a notification, a client's response). It supports the
// `initialize` handshake (protocol versions in kSupportedProtocolVersions; any other version
// asked for is answered with the newest one), `notifications/initialized`, `ping`, `tools/list`
// and `tools/call`. Protocol faults become JSON-RPC errors: malformed JSON (-32700), a batch, a
// request without a usable id or any other malformed request (-32600), an unknown method
// (-32601), an unknown tool or arguments that are not an object (-32602). A skill's outcome,
// failures included, is a tool result (isError for ERROR and DENIED), never a protocol error.
//
// Never throws for anything a client sends. Skills run on the caller's thread and may block on
// the file system; the server itself keeps only the negotiated version between messages and is
// not synchronised.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json_values.hpp"
#include "skills/base_skill.hpp"

namespace orvane::mcp {

// Newest first.
inline constexpr std::array<std::string_view, 2> kSupportedProtocolVersions = {"2025-11-25",
                                                                               "2025-06-18"};

// One skill offered as a tool. `read_only` says it changes nothing (annotations.readOnlyHint).
struct McpTool {
  std::shared_ptr<const Skill> skill;
  bool read_only = false;
};

struct McpServerInfo {
  std::string name;
  std::string version;
  std::string instructions;  // shown to the client's model; may be empty
};

// Receives one English line per event worth a log (protocol errors, refused paths).
using McpLog = std::function<void(std::string_view)>;

// A tool call's result: its text content, its structured content, whether it failed.
struct ToolOutcome {
  std::string text;
  Json structured;
  bool is_error = false;
};

class McpServer {
 public:
  McpServer(std::vector<McpTool> tools, McpServerInfo info, McpLog log = {});

  std::optional<std::string> handle(std::string_view message);

  // The version agreed by the last `initialize`; empty before one.
  const std::string& protocol_version() const { return protocol_version_; }

 private:
  Json dispatch(const std::string& method, const Json& params);
  Json initialize(const Json& params);
  Json list_tools() const;
  ToolOutcome call_tool(const Json& params);
  void log(std::string_view line) const;

  std::vector<McpTool> tools_;
  McpServerInfo info_;
  McpLog log_;
  std::string protocol_version_;
};

}  // namespace orvane::mcp
