#include "host/reports/report_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <system_error>

#include "posix/descriptor_io.hpp"
#include "posix/unique_fd.hpp"

namespace orvane::reports {
namespace {

// errno as a std::system_error naming the report.
[[noreturn]] void fail(const std::string& path, int error) {
  throw std::system_error(error, std::generic_category(), "cannot write report '" + path + "'");
}

// Writes all of `content` to `fd`; returns 0 or the errno of the failing write.
int write_all(int fd, std::string_view content) {
  try {
    posix::write_all(fd, content);
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

// A temporary name beside `target` that no one else is likely to pick; exclusive creation
// settles the rare clash.
std::string temporary_name(const std::filesystem::path& target, std::mt19937_64& random) {
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix.push_back(kDigits[random() % kDigits.size()]);
  std::string name(".");
  name += target.filename().string();
  name += ".tmp-";
  name += suffix;
  return (target.parent_path() / name).string();
}

// Removes the temporary file when the write did not reach the rename.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

void write_standard_output(std::string_view content) {
  std::cout.flush();
  std::fflush(stdout);
  if (const int error = write_all(STDOUT_FILENO, content); error != 0) fail("-", error);
}

}  // namespace

void write_report_file(const std::string& path, std::string_view content) {
  if (path == "-") {
    write_standard_output(content);
    return;
  }
  const std::filesystem::path target(path);
  if (path.empty() || !target.has_filename()) fail(path, EISDIR);

  std::mt19937_64 random(std::random_device{}());
  posix::UniqueFd file;
  std::string name;
  for (int attempt = 0; !file.valid(); ++attempt) {
    name = temporary_name(target, random);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int error = errno;
    file = posix::UniqueFd(fd);
    if (fd < 0 && (error != EEXIST || attempt == 100)) fail(path, error);
  }
  TemporaryFile temporary(name);
  if (const int error = write_all(file.get(), content); error != 0) fail(path, error);
  if (::fsync(file.get()) != 0) fail(path, errno);
  try {
    file.close_checked();
  } catch (const std::system_error& error) {
    fail(path, error.code().value());
  }
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) fail(path, errno);
  temporary.release();

  // The rename is durable once the directory is; a failure here leaves the new report in place,
  // so it is not reported as a failed write.
  const std::string directory =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");
  const posix::UniqueFd parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.valid()) ::fsync(parent.get());
}

}  // namespace orvane::reports
