#include "host/mcp/mcp_server.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "host/mcp/json_text.hpp"
#include "models/json_parse.hpp"
#include "skills/skill_calls.hpp"
#include "skills/skill_schema.hpp"

namespace orvane::mcp {
namespace {

// JSON-RPC 2.0 error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

struct ProtocolError {
  int code;
  std::string message;
};

std::string serialize(const Json& message) {
  // Texts come from files and clients: never let one invalid byte lose the whole answer.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string error_answer(const Json& id, int code, std::string_view message) {
  return serialize({{"jsonrpc", "2.0"},
                    {"id", id},
                    {"error", {{"code", code}, {"message", std::string(message)}}}});
}

bool is_usable_id(const Json& id) {
  return id.is_string() || id.is_number_integer();
}

ToolOutcome tool_failure(SkillResultStatus status, std::string error) {
  Json structured = {{"status", status_name(status)}, {"error", error}};
  return {std::move(error), std::move(structured), true};
}

// The answer to a tools/call, written by hand: the text (a whole file, often) goes through
// the fast string writer instead of the general serializer.
std::string tool_answer(const Json& id, const ToolOutcome& outcome) {
  std::string answer;
  // Room for the escapes of a usual source file and the transport's newline: the text is
  // copied once, never moved by a reallocation.
  answer.reserve(outcome.text.size() + outcome.text.size() / 8 + 512);
  answer += R"({"jsonrpc":"2.0","id":)";
  answer += serialize(id);
  answer += R"(,"result":{"content":[{"type":"text","text":)";
  append_json_string(answer, outcome.text);
  answer += R"(}],"structuredContent":)";
  answer += serialize(outcome.structured);
  answer += outcome.is_error ? R"(,"isError":true}})" : R"(,"isError":false}})";
  return answer;
}

}  // namespace

McpServer::McpServer(std::vector<McpTool> tools, McpServerInfo info, McpLog log)
    : tools_(std::move(tools)), info_(std::move(info)), log_(std::move(log)) {}

void McpServer::log(std::string_view line) const {
  if (log_) log_(line);
}

std::optional<std::string> McpServer::handle(std::string_view text) {
  // Bounded nesting: copying a value recurses once per level.
  Json message = parse_json_or_discard(text);
  if (message.is_discarded()) {
    log("malformed JSON message");
    return error_answer(nullptr, kParseError,
                        "Parse error: the message is not valid JSON (or nests deeper than " +
                            std::to_string(kMaxJsonDepth) + " levels)");
  }
  if (message.is_array()) {
    log("batch refused");
    return error_answer(nullptr, kInvalidRequest,
                        "Invalid Request: batches are not supported; send one message per line");
  }
  if (!message.is_object()) {
    return error_answer(nullptr, kInvalidRequest, "Invalid Request: a message is a JSON object");
  }

  const auto id_field = message.find("id");
  const bool has_id = id_field != message.end();
  const Json id = has_id && is_usable_id(*id_field) ? *id_field : Json(nullptr);
  const auto method_field = message.find("method");
  if (method_field == message.end()) {
    // A client's answer to a request; this server sends none, so there is nothing to match.
    if (message.contains("result") || message.contains("error")) return std::nullopt;
    return error_answer(id, kInvalidRequest, "Invalid Request: no method");
  }
  if (!method_field->is_string()) {
    return error_answer(id, kInvalidRequest, "Invalid Request: the method must be a string");
  }
  const std::string& method = method_field->get_ref<const std::string&>();
  if (message.value("jsonrpc", Json()) != "2.0") {
    return error_answer(id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
  }
  if (!has_id) {
    // Notifications need no action here (initialized, cancelled, progress) and get no answer;
    // anything else is a request that cannot be answered under its own id.
    if (method.starts_with("notifications/")) return std::nullopt;
    log("request without id: " + method);
    return error_answer(nullptr, kInvalidRequest,
                        "Invalid Request: a request needs a string or integer id");
  }
  if (id.is_null()) {
    return error_answer(nullptr, kInvalidRequest,
                        "Invalid Request: the id must be a string or an integer");
  }
  const auto params_field = message.find("params");
  const Json params = params_field == message.end() ? Json::object() : *params_field;
  if (!params.is_object()) {
    return error_answer(id, kInvalidParams, "Invalid params: params must be an object");
  }

  try {
    if (method == "tools/call") return tool_answer(id, call_tool(params));
    Json result = dispatch(method, params);
    return serialize({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  } catch (const ProtocolError& error) {
    log(error.message);
    return error_answer(id, error.code, error.message);
  } catch (const std::exception& error) {
    log(std::string("internal error: ") + error.what());
    return error_answer(id, kInternalError, std::string("Internal error: ") + error.what());
  }
}

Json McpServer::dispatch(const std::string& method, const Json& params) {
  if (method == "initialize") return initialize(params);
  if (method == "ping") return Json::object();
  if (method == "tools/list") return list_tools();
  throw ProtocolError{kMethodNotFound, "Method not found: " + method};
}

Json McpServer::initialize(const Json& params) {
  const auto requested = params.find("protocolVersion");
  if (requested == params.end() || !requested->is_string()) {
    throw ProtocolError{kInvalidParams, "Invalid params: protocolVersion must be a string"};
  }
  const std::string& asked = requested->get_ref<const std::string&>();
  const bool supported =
      std::ranges::find(kSupportedProtocolVersions, asked) != kSupportedProtocolVersions.end();
  // A version this server does not speak is answered with its newest; the client decides.
  protocol_version_ = supported ? asked : std::string(kSupportedProtocolVersions.front());
  Json result = {{"protocolVersion", protocol_version_},
                 {"capabilities", {{"tools", {{"listChanged", false}}}}},
                 {"serverInfo", {{"name", info_.name}, {"version", info_.version}}}};
  if (!info_.instructions.empty()) result["instructions"] = info_.instructions;
  return result;
}

Json McpServer::list_tools() const {
  Json tools = Json::array();
  for (const McpTool& tool : tools_) {
    tools.push_back({{"name", tool.skill->name},
                     {"description", tool.skill->description},
                     {"inputSchema", skill_input_schema(*tool.skill)},
                     {"annotations",
                      {{"readOnlyHint", tool.read_only},
                       {"destructiveHint", !tool.read_only},
                       {"openWorldHint", false}}}});
  }
  return {{"tools", std::move(tools)}};
}

ToolOutcome McpServer::call_tool(const Json& params) {
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    throw ProtocolError{kInvalidParams, "Invalid params: name must be a string"};
  }
  const auto tool = std::ranges::find_if(
      tools_, [&](const McpTool& candidate) { return candidate.skill->name == *name; });
  if (tool == tools_.end()) {
    throw ProtocolError{kInvalidParams, "Unknown tool: " + name->get_ref<const std::string&>()};
  }
  const auto arguments_field = params.find("arguments");
  const Json arguments = arguments_field == params.end() || arguments_field->is_null()
                             ? Json::object()
                             : *arguments_field;
  if (!arguments.is_object()) {
    throw ProtocolError{kInvalidParams, "Invalid params: arguments must be an object"};
  }

  // A value of the wrong kind and the like come back as ERROR: the caller can correct them,
  // so they are the tool's failure, not the protocol's.
  SkillResult outcome = run_skill(*tool->skill, arguments);
  if (outcome.status != SkillResultStatus::SUCCESS) {
    if (outcome.status == SkillResultStatus::DENIED) {
      log(tool->skill->name + " denied: " + outcome.error);
    }
    return tool_failure(outcome.status, std::move(outcome.error));
  }
  return {std::move(outcome.output), std::move(outcome.data), false};
}

}  // namespace orvane::mcp
