/*
 * Tests run_program, which runs an argument vector as a child process with empty standard input.
 * It returns the child's standard output, its standard error and its exit status, and a program
 * that cannot be found makes it throw ProgramNotFound.
 */
#include "host/review/run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::review {
namespace {

TEST(RunProgram, ReadsBothOutputsToTheEndAndReportsTheExitStatus) {
  // More than a pipe holds on each stream: reading one to its end before the other would stall.
  const ProgramOutput output = run_program(
      {"sh", "-c",
       "head -c 300000 /dev/zero | tr '\\0' a; head -c 200000 /dev/zero | tr '\\0' b >&2; "
       "printf 'arg:%s' \"$0\"; exit 3",
       "one 'quoted' $word"});
  EXPECT_EQ(output.exit_status, 3);
  const std::string tail = "arg:one 'quoted' $word";
  EXPECT_EQ(output.standard_output, std::string(300000, 'a') + tail);
  EXPECT_EQ(output.standard_error, std::string(200000, 'b'));
}

TEST(RunProgram, StandardInputIsEmpty) {
  EXPECT_EQ(run_program({"sh", "-c", "wc -c"}).standard_output, "0\n");
}

TEST(RunProgram, ASignalGivesItsNumberAbove128) {
  // The shell sends SIGTERM to itself; signal 15 gives an exit status of 128 + 15 = 143.
  EXPECT_EQ(run_program({"sh", "-c", "kill -TERM $$"}).exit_status, 128 + 15);
}

TEST(RunProgram, AMissingProgramIsNamed) {
  try {
    run_program({"orvane-no-such-program"});
    FAIL() << "no exception";
  } catch (const ProgramNotFound& error) {
    EXPECT_STREQ(error.what(), "orvane-no-such-program: command not found");
  }
}

}  // namespace
}  // namespace orvane::review
