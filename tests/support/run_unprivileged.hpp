#pragma once
// Running a check without root's privileges, so that permission bits apply in tests that the
// suite runs as root.

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace orvane::testing {

// Runs `check` in a child process under the user "nobody" (65534) when the tests run as root,
// so that permission bits apply; directly otherwise. Returns the text the check produced.
inline std::string run_unprivileged(const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string out;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      out = "cannot drop privileges";
    } else {
      try {
        out = check();
      } catch (const std::exception& error) {
        out = std::string("exception: ") + error.what();
      }
    }
    const ssize_t ignored = ::write(channel[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string out;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return out;
}

}  // namespace orvane::testing
