/*
 * Starts a program with posix_spawnp, with standard input from /dev/null and its two outputs on
 * pipes. It then polls both pipes until each reaches end of file, and reaps the child for its exit
 * status. The parent's write ends are closed right after the spawn, so the pipes report end of
 * file once the child exits. Both read ends are drained together, so neither pipe can fill up
 * while the other is being read.
 */
#include "host/review/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "posix/errors.hpp"
#include "posix/unique_fd.hpp"

extern char** environ;

namespace orvane::review {
namespace {

struct Pipe {
  posix::UniqueFd read_end;
  posix::UniqueFd write_end;
};

Pipe make_pipe() {
  std::array<int, 2> ends{};
  // O_CLOEXEC keeps the pipe ends themselves out of the child; the dup2 actions give it fresh
  // copies on 1 and 2, which dup2 creates without the flag.
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) posix::throw_errno(errno, "pipe");
  return {posix::UniqueFd(ends[0]), posix::UniqueFd(ends[1])};
}

// Owns the spawn attribute objects for the length of one start.
class SpawnActions {
 public:
  SpawnActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) {
      posix::throw_errno(error, "posix_spawn_file_actions_init");
    }
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }

  // The posix_spawn functions return their error number instead of setting errno, hence the value
  // passed in.
  void check(int error, const char* what) const {
    if (error != 0) posix::throw_errno(error, what);
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// Reads both pipes to their end, whichever has data first.
void drain(posix::UniqueFd& out_fd, posix::UniqueFd& err_fd, ProgramOutput& output) {
  std::array<char, 65536> buffer{};
  // Each pass polls only the pipes still open; a pipe leaves the set when its read returns 0, and
  // the loop ends once both have closed.
  while (out_fd.valid() || err_fd.valid()) {
    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    std::array<posix::UniqueFd*, 2> owners{};
    std::array<std::string*, 2> sinks{};
    if (out_fd.valid()) {
      polled[count] = {out_fd.get(), POLLIN, 0};
      owners[count] = &out_fd;
      sinks[count++] = &output.standard_output;
    }
    if (err_fd.valid()) {
      polled[count] = {err_fd.get(), POLLIN, 0};
      owners[count] = &err_fd;
      sinks[count++] = &output.standard_error;
    }
    // A timeout of -1 blocks until some pipe is readable or hung up; a signal interrupting poll
    // just restarts the pass.
    if (::poll(polled.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      posix::throw_errno(errno, "poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      // A hang-up also shows in revents; the read then returns 0, which closes that pipe.
      if (polled[i].revents == 0) continue;
      const ssize_t got = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0) {
        owners[i]->reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        posix::throw_errno(errno, "read");
      }
    }
  }
}

int wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) posix::throw_errno(errno, "waitpid");
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal reports 128 plus the signal's number, e.g. 137 for signal 9; any
  // other status gives plain 128.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 128;
}

}  // namespace

ProgramOutput run_program(const std::vector<std::string>& argv) {
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  // posix_spawnp takes char* const[] but does not write to the strings; argv outlives the spawn,
  // so the pointers stay valid.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  Pipe out = make_pipe();
  Pipe err = make_pipe();
  SpawnActions actions;
  actions.check(
      ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
      "posix_spawn_file_actions_addopen");
  actions.check(
      ::posix_spawn_file_actions_adddup2(actions.get(), out.write_end.get(), STDOUT_FILENO),
      "posix_spawn_file_actions_adddup2");
  actions.check(
      ::posix_spawn_file_actions_adddup2(actions.get(), err.write_end.get(), STDERR_FILENO),
      "posix_spawn_file_actions_adddup2");

  pid_t child = 0;
  const int error =
      ::posix_spawnp(&child, arguments[0], actions.get(), nullptr, arguments.data(), environ);
  // posix_spawnp reports a program missing from PATH as ENOENT, which gets its own exception type
  // so callers can tell it apart.
  if (error == ENOENT) throw ProgramNotFound(argv[0] + ": command not found");
  if (error != 0) posix::throw_errno(error, "cannot run " + argv[0]);

  // Closing the parent's write ends lets the reads see end of file; if they stayed open, drain
  // would block after the child exits.
  out.write_end.reset();
  err.write_end.reset();
  ProgramOutput output;
  try {
    drain(out.read_end, err.read_end, output);
  } catch (...) {
    // Never leave a zombie behind: the pipes close as the exception leaves, the child ends.
    out.read_end.reset();
    err.read_end.reset();
    wait_for(child);
    throw;
  }
  output.exit_status = wait_for(child);
  return output;
}

}  // namespace orvane::review
