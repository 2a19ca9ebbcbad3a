// The atomic report writer: whole files or nothing, the previous report kept on failure.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "host/reports/report_file.hpp"
#include "support/run_unprivileged.hpp"
#include "support/temp_dir.hpp"
#include "text/read_text.hpp"

namespace orvane::reports {
namespace {

namespace fs = std::filesystem;

// The names are sorted because directory_iterator yields entries in no fixed order. Listing the
// directory after a write shows whether a temporary file was left behind.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Turns the writer's std::system_error into its message, or "no error" when the write succeeds, so
// tests can compare outcomes as strings.
std::string write_error(const std::string& path, std::string_view content) {
  try {
    write_report_file(path, content);
  } catch (const std::system_error& error) {
    return error.what();
  }
  return "no error";
}

TEST(ReportFileTest, ReplacesTheFileWholeAndLeavesNothingElse) {
  const testing::TempDir dir;
  // The file name holds a space and a non-ASCII character.
  const fs::path target = dir.write("out dir/rapport é.json", "old report");
  write_report_file(target.string(), "new report\n");
  EXPECT_EQ(text::read_file_bytes(target), "new report\n");
  // Empty content must still replace the file rather than leave the old bytes.
  write_report_file(target.string(), "");
  EXPECT_EQ(text::read_file_bytes(target), "");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"rapport é.json"});
}

TEST(ReportFileTest, DashWritesToStandardOutput) {
  ::testing::internal::CaptureStdout();
  write_report_file("-", "{\"a\": 1}\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"a\": 1}\n");
}

// None of the three failures may create anything: the parent is a regular file, the parent does
// not exist (so the writer does not create directories), and the target is itself a directory.
TEST(ReportFileTest, FailuresNameThePathAndTheReason) {
  const testing::TempDir dir;
  const fs::path file = dir.write("file", "x");
  fs::create_directory(dir.path() / "a directory");
  const std::string under_file = (file / "r.json").string();
  const std::string missing = (dir.path() / "missing/r.json").string();
  const std::string directory = (dir.path() / "a directory").string();
  EXPECT_EQ(write_error(under_file, "x"),
            "cannot write report '" + under_file + "': Not a directory");
  EXPECT_EQ(write_error(missing, "x"),
            "cannot write report '" + missing + "': No such file or directory");
  EXPECT_EQ(write_error(directory, "x"), "cannot write report '" + directory + "': Is a directory");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a directory", "file"}));
}

// Root writes anywhere, so the check runs as "nobody" in a child process.
TEST(ReportFileTest, UnwritableDirectoryKeepsThePreviousReport) {
  const testing::TempDir dir;
  const fs::path target = dir.write("reports/report.md", "previous report");
  // The temporary root is opened to others so the unprivileged child can reach reports, which is
  // read-only so no new file can be created beside the target.
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(dir.path() / "reports", fs::perms(0555));
  // The lambda runs in the child, and its string is the outcome compared below.
  const std::string outcome =
      testing::run_unprivileged([&] { return write_error(target.string(), "new report"); });
  EXPECT_EQ(outcome, "cannot write report '" + target.string() + "': Permission denied");
  EXPECT_EQ(text::read_file_bytes(target), "previous report");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"report.md"});
}

// A write that fails half-way (here the file-size limit) removes the temporary file.
TEST(ReportFileTest, WriteFailingHalfWayKeepsThePreviousReport) {
  const testing::TempDir dir;
  const fs::path target = dir.write("report.json", "previous report");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that going over the limit fails the write with EFBIG instead of killing
  // the test process.
  const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // One MiB of content against a 64 KiB limit makes the write fail part-way; the limit and the
  // handler are restored right after, before any check.
  const std::string error = write_error(target.string(), std::string(1 << 20, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(error, "cannot write report '" + target.string() + "': File too large");
  EXPECT_EQ(text::read_file_bytes(target), "previous report");
  // Only the old report remains, so the partial temporary file was removed.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.json"});
}

}  // namespace
}  // namespace orvane::reports
