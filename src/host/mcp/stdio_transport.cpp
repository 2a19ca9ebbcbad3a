/*
 * Reads the input in chunks of 64 KiB, cuts them at each newline and hands every complete line to
 * the server, writing its answer before reading on. A line wholly inside one chunk is passed as a
 * view of that chunk; a line spanning chunks is gathered in `pending`. Once a line grows past the
 * limit, its bytes are dropped and `discarding` stays set until its newline, so that line gets
 * exactly one parse-error answer.
 */
#include "host/mcp/stdio_transport.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "posix/descriptor_io.hpp"
#include "posix/errors.hpp"

namespace orvane::mcp {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The answer to an oversized line, as the server would give for text it cannot parse.
std::string oversized_answer(std::size_t limit) {
  return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the message exceeds )" +
         std::to_string(limit) + R"( bytes"}})";
}

}  // namespace

void serve_stdio(McpServer& server, int input, int output, std::size_t max_message_bytes) {
  std::string pending;  // bytes of the line being read
  std::string answer;
  bool discarding = false;  // inside an oversized line, until its newline
  char chunk[kChunk];

  const auto answer_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    if (auto reply = server.handle(line)) {
      answer = std::move(*reply);
      answer.push_back('\n');
      posix::write_all(output, answer);
    }
  };

  for (;;) {
    const ssize_t count = ::read(input, chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      posix::throw_errno(errno, "reading the protocol's input");
    }
    if (count == 0) break;
    std::string_view data(chunk, static_cast<std::size_t>(count));
    while (!data.empty()) {
      const std::size_t feed = data.find('\n');
      const std::string_view piece = data.substr(0, feed);
      if (!discarding) {
        // The test adds this piece to what is gathered, so a line is refused as soon as it passes
        // the limit, not after it is read whole: with a limit of 10, pieces of 6 and 5 bytes trip
        // it on the second.
        if (pending.size() + piece.size() > max_message_bytes) {
          discarding = true;
          pending.clear();
          pending.shrink_to_fit();
          posix::write_all(output, oversized_answer(max_message_bytes) + '\n');
        } else if (feed != std::string_view::npos && pending.empty()) {
          answer_line(piece);  // the whole line is in this chunk: no copy
        } else {
          pending.append(piece);
        }
      }
      if (feed == std::string_view::npos) break;
      if (!discarding && !pending.empty()) {
        answer_line(pending);
        pending.clear();
      }
      // A newline ends any discarded line, so the next line is read normally.
      discarding = false;
      data.remove_prefix(feed + 1);
    }
  }
  // Input that ends without a final newline still has its last line answered.
  if (!discarding && !pending.empty()) answer_line(pending);
}

}  // namespace orvane::mcp
