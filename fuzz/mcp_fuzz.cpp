// The MCP server's message reading: the input is what a client writes on stdin (newline-
// delimited JSON-RPC), served by the file tools, writing included, confined to a fixed tree.
// Every answer line is a JSON-RPC 2.0 response (a result or an error, never both) and nothing
// outside the root is created, changed or removed. Never a crash, undefined behaviour or leak.
// Relative paths start at the root, as for the command: the program's working directory moves
// there at the first input, so give the fuzzer and the replay absolute corpus paths.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fixed_tree.hpp"
#include "host/mcp/mcp_server.hpp"
#include "host/mcp/stdio_transport.hpp"
#include "models/json_values.hpp"
#include "posix/descriptor_io.hpp"
#include "posix/unique_fd.hpp"
#include "skills/disk_tools.hpp"
#include "skills/sandbox_validator.hpp"

namespace {

// Small, so that the oversized-line path is reached too.
constexpr std::size_t kMaxMessageBytes = 4096;

orvane::posix::UniqueFd memory_file() {
  orvane::posix::UniqueFd file(::memfd_create("mcp-fuzz", MFD_CLOEXEC));
  if (!file.valid()) std::abort();
  return file;
}

bool is_response(const orvane::Json& answer) {
  if (!answer.is_object() || answer.value("jsonrpc", "") != "2.0" || !answer.contains("id"))
    return false;
  if (answer.contains("result") == answer.contains("error")) return false;
  if (answer.contains("error")) {
    const auto& error = answer["error"];
    return error.is_object() && error.contains("code") && error["code"].is_number_integer() &&
           error.contains("message") && error["message"].is_string();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace mcp = orvane::mcp;
  const auto& tree = orvane::fuzz::FixedTree::instance();
  static const auto sandbox = [&] {
    // Relative paths in requests name files under the root, as for the command.
    std::filesystem::current_path(tree.root());
    return std::make_shared<orvane::SandboxValidator>(
        std::vector<std::filesystem::path>{std::filesystem::path(tree.root())});
  }();

  std::vector<mcp::McpTool> tools = {
      {std::make_shared<orvane::ReadFileSkill>(orvane::SkillFields{.sandbox = sandbox}), true},
      {std::make_shared<orvane::SearchFilesSkill>(orvane::SkillFields{.sandbox = sandbox}), true},
      {std::make_shared<orvane::WriteFileSkill>(orvane::SkillFields{.sandbox = sandbox}), false},
  };
  mcp::McpServer server(std::move(tools), {.name = "fuzz", .version = "0", .instructions = ""});

  const auto input = memory_file();
  const auto output = memory_file();
  orvane::posix::write_all(input.get(),
                           std::string_view(reinterpret_cast<const char*>(data), size));
  if (::lseek(input.get(), 0, SEEK_SET) != 0) std::abort();
  mcp::serve_stdio(server, input.get(), output.get(), kMaxMessageBytes);

  if (::lseek(output.get(), 0, SEEK_SET) != 0) std::abort();
  std::string answers;
  char chunk[65536];
  for (ssize_t count; (count = ::read(output.get(), chunk, sizeof chunk)) > 0;)
    answers.append(chunk, static_cast<std::size_t>(count));
  std::string_view rest = answers;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    if (feed == std::string_view::npos) std::abort();  // every answer ends its line
    const auto answer = orvane::Json::parse(rest.substr(0, feed), nullptr, false);
    if (answer.is_discarded() || !is_response(answer)) std::abort();
    rest.remove_prefix(feed + 1);
  }
  if (tree.outside_changed()) std::abort();
  return 0;
}
