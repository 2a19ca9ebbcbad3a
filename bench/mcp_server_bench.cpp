// mcp_server_bench [--orvane PATH] [--calls N] [--size BYTES] [--repeat R] [--in-flight K]
//
// Round trips of `tools/call read_file` through the real `orvane mcp` over its stdin and stdout,
// one client, on a file of BYTES (default 10240) of source-like text. With K = 1 (the default)
// each call waits for its answer before the next is sent; with K > 1 the client keeps K calls
// written ahead. PATH defaults to the `orvane` next to this program's build folder.
// Prints one JSON line per repeat: calls, seconds, calls per second; then the median, and the
// processor time per call of the server and of this client (user + system), which, unlike the
// wall-clock rate, does not depend on what else the machine is running.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "posix/descriptor_io.hpp"
#include "posix/errors.hpp"
#include "posix/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvane::posix::UniqueFd;

// `orvane mcp --root ROOT` with pipes on its stdin and stdout; stderr to /dev/null.
struct Server {
  pid_t pid = -1;
  UniqueFd to_server;
  UniqueFd from_server;
  std::string buffered;

  Server(const std::string& orvane, const fs::path& root) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      orvane::posix::throw_errno(errno, "pipe");
    }
    pid = ::fork();
    if (pid < 0) orvane::posix::throw_errno(errno, "fork");
    if (pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      const std::string root_text = root.string();
      ::execl(orvane.c_str(), orvane.c_str(), "mcp", "--root", root_text.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_server = UniqueFd(in[1]);
    from_server = UniqueFd(out[0]);
  }

  ~Server() { finish(); }

  // Closes the server's input and waits for it; its resource usage (zero when already done).
  struct rusage finish() {
    struct rusage usage {};
    to_server.reset();
    int status = 0;
    if (pid > 0) ::wait4(pid, &status, 0, &usage);
    pid = -1;
    return usage;
  }

  void send(std::string_view line) { orvane::posix::write_all(to_server.get(), line); }

  // The next answer line, without its newline.
  std::string receive() {
    for (;;) {
      if (const auto feed = buffered.find('\n'); feed != std::string::npos) {
        std::string line = buffered.substr(0, feed);
        buffered.erase(0, feed + 1);
        return line;
      }
      char chunk[65536];
      const ssize_t count = ::read(from_server.get(), chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) throw std::runtime_error("the server closed its output");
      buffered.append(chunk, static_cast<std::size_t>(count));
    }
  }
};

std::string source_text(std::size_t size) {
  std::string text;
  for (int line = 1; text.size() < size; ++line) {
    text += "  int value_" + std::to_string(line) + " = compute(\"tab\\t\", " +
            std::to_string(line * 7) + ");  // note\n";
  }
  text.resize(size - 1);
  text += '\n';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string orvane = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "orvane");
  std::size_t calls = 20000;
  std::size_t size = 10240;
  std::size_t in_flight = 1;
  int repeat = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--orvane" && i + 1 < argc) {
      orvane = argv[++i];
    } else if (argument == "--calls" && i + 1 < argc) {
      calls = std::stoul(argv[++i]);
    } else if (argument == "--size" && i + 1 < argc) {
      size = std::max<std::size_t>(1, std::stoul(argv[++i]));
    } else if (argument == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::stoi(argv[++i]));
    } else if (argument == "--in-flight" && i + 1 < argc) {
      in_flight = std::max<std::size_t>(1, std::stoul(argv[++i]));
    } else {
      std::cerr << "usage: mcp_server_bench [--orvane PATH] [--calls N] [--size BYTES] "
                   "[--repeat R] [--in-flight K]\n";
      return 2;
    }
  }

  const orvane::testing::TempDir root;
  const std::string content = source_text(size);
  root.write("file.cpp", content);
  Server server(orvane, root.path());
  server.send(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n");
  server.receive();
  const std::string request =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_file","arguments":{"path":"file.cpp"}}})"
      "\n";
  server.send(request);
  const std::string first = server.receive();
  if (first.find("\"isError\":false") == std::string::npos || first.size() < size) {
    std::cerr << "unexpected answer: " << first.substr(0, 300) << '\n';
    return 1;
  }

  std::vector<double> rates;
  for (int round = 0; round < repeat; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    std::size_t received = 0;
    while (received < calls) {
      while (sent < calls && sent - received < in_flight) {
        server.send(request);
        ++sent;
      }
      server.receive();
      ++received;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rates.push_back(static_cast<double>(calls) / seconds);
    std::cout << R"({"calls":)" << calls << R"(,"bytes":)" << size << R"(,"in_flight":)"
              << in_flight << R"(,"seconds":)" << seconds << R"(,"calls_per_second":)"
              << rates.back() << "}\n";
  }
  std::ranges::sort(rates);
  const struct rusage server_usage = server.finish();
  struct rusage client_usage {};
  ::getrusage(RUSAGE_SELF, &client_usage);
  const auto seconds_of = [](const struct rusage& usage) {
    const auto of = [](const timeval& time) {
      return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return of(usage.ru_utime) + of(usage.ru_stime);
  };
  const double total_calls = static_cast<double>(calls) * repeat + 1;
  std::cout << R"({"median_calls_per_second":)" << rates[rates.size() / 2]
            << R"(,"server_cpu_us_per_call":)" << seconds_of(server_usage) / total_calls * 1e6
            << R"(,"client_cpu_us_per_call":)" << seconds_of(client_usage) / total_calls * 1e6
            << "}\n";
  return 0;
}
