#pragma once
// Running a helper program (git) and collecting what it writes.
//
// The program is started from an argument vector, never through a shell, with standard input
// from /dev/null. Both outputs are read to their end while it runs (so a large output cannot
// fill a pipe and stall it), then the program is waited for. Blocks the calling thread.

#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::review {

// The program named by argv[0] could not be found on PATH.
class ProgramNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProgramOutput {
  int exit_status = 0;  // the exit code, or 128 + the signal's number when a signal ended it
  std::string standard_output;
  std::string standard_error;
};

// Runs `argv` (REQUIRES: not empty; argv[0] is looked up on PATH) in the working directory.
// Throws ProgramNotFound when argv[0] cannot be found, std::system_error when the
// program cannot be started or read for another reason.
ProgramOutput run_program(const std::vector<std::string>& argv);

}  // namespace orvane::review
