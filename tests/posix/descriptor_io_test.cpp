/*
 * Tests the descriptor helpers. write_all and read_all move whole strings through a pipe despite
 * partial writes and reads. read_all_into fills a buffer from its start, never shrinking it, and
 * returns the byte count. Failures throw std::system_error carrying errno's code, with throw_errno
 * putting the context first. UniqueFd hands ownership over on a move, and the last owner closes
 * the descriptor.
 */
#include "posix/descriptor_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <system_error>
#include <thread>

#include "posix/errors.hpp"
#include "posix/unique_fd.hpp"

namespace orvane::posix {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Pipe make_pipe() {
  std::array<int, 2> ends{};
  // O_CLOEXEC keeps the ends from passing into programs started by exec, and a failure throws with
  // errno.
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Several times a pipe's capacity, so that writes come back partial and reads come in pieces.
std::string large_text() {
  std::string text;
  // The text grows until it holds at least 1 << 20 = 1048576 bytes of "0,1,2,…".
  for (int i = 0; text.size() < (1u << 20); ++i) text += std::to_string(i) + ',';
  return text;
}

TEST(DescriptorIoTest, WhatIsWrittenWholeIsReadWhole) {
  const std::string sent = large_text();
  Pipe pipe = make_pipe();
  // Writing runs on its own thread because the pipe would fill long before the text is written.
  // Resetting the write end closes it, which gives the reader end of file.
  std::thread writer([&pipe, &sent] {
    write_all(pipe.write_end.get(), sent);
    pipe.write_end.reset();
  });
  const std::string received = read_all(pipe.read_end.get(), 0);
  writer.join();
  EXPECT_EQ(received.size(), sent.size());
  // EXPECT_TRUE on == keeps a failure from printing two megabyte-long strings.
  EXPECT_TRUE(received == sent);
}

TEST(DescriptorIoTest, ReadingIntoABufferKeepsItsSizeAndCountsTheBytes) {
  std::string buffer;
  // The same buffer is used for both reads. The second read puts 5 bytes at its start while the
  // buffer keeps the 10000 bytes of size left by the first.
  for (const std::string& text : {std::string(10'000, 'a'), std::string("court")}) {
    Pipe pipe = make_pipe();
    // Writing before reading on one thread works only because these texts fit in the pipe's
    // buffer; large_text would block here.
    write_all(pipe.write_end.get(), text);
    pipe.write_end.reset();
    const std::size_t before = buffer.size();
    const std::size_t count = read_all_into(pipe.read_end.get(), 0, buffer);
    EXPECT_EQ(count, text.size());
    EXPECT_EQ(buffer.substr(0, count), text);
    EXPECT_GE(buffer.size(), before);
  }
}

TEST(DescriptorIoTest, FailuresCarryTheSystemsCode) {
  Pipe pipe = make_pipe();
  const auto code_of = [](auto operation) {
    try {
      operation();
    } catch (const std::system_error& error) {
      return error.code();
    }
    return std::error_code();
  };
  // Each end of a pipe refuses the other direction.
  EXPECT_EQ(code_of([&] { write_all(pipe.read_end.get(), "x"); }), std::errc::bad_file_descriptor);
  EXPECT_EQ(code_of([&] { read_all(pipe.write_end.get(), 0); }), std::errc::bad_file_descriptor);
  EXPECT_EQ(code_of([] { UniqueFd(-1).close_checked(); }), std::errc::bad_file_descriptor);
}

TEST(ErrnoTest, ContextComesBeforeTheSystemsMessage) {
  try {
    // what() is the context, a colon, then the system's message.
    throw_errno(ENOENT, "config.yaml");
    FAIL() << "expected std::system_error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_STREQ(error.what(), "config.yaml: No such file or directory");
  }
}

TEST(UniqueFdTest, OwnershipMovesAndTheLastOwnerCloses) {
  Pipe pipe = make_pipe();
  const int fd = pipe.read_end.get();
  {
    // After the move the source is empty, but the descriptor stays open: F_GETFD still succeeds.
    UniqueFd moved = std::move(pipe.read_end);
    EXPECT_FALSE(pipe.read_end.valid());
    EXPECT_EQ(moved.get(), fd);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  }
  // moved has gone out of scope and closed fd, so F_GETFD now fails.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

}  // namespace
}  // namespace orvane::posix
