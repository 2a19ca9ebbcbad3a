#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

#include "posix/descriptor_io.hpp"
#include "posix/errors.hpp"
#include "posix/file_kind.hpp"
#include "posix/unique_fd.hpp"
#include "skills/disk_tools.hpp"
#include "skills/skill_support.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace orvane {
namespace {

using namespace skill_support;

// Opens `name` in `directory` without following a link: the sandbox resolved links already,
// so one found now was swapped in after the check.
posix::UniqueFd open_in(int directory, const std::string& name, int flags,
                        std::string_view path_str) {
  posix::UniqueFd fd(::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.valid()) return fd;
  const int error = errno;
  if (error == ELOOP && posix::is_symlink_at(directory, name)) {
    throw PathDenied("Access denied: path '" + std::string(path_str) +
                     "' changed into a symbolic link while being written");
  }
  posix::throw_errno(error);
}

void require_regular(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) posix::throw_errno(errno);
  if (S_ISDIR(info.st_mode)) posix::throw_errno(EISDIR);
  if (!S_ISREG(info.st_mode)) throw std::runtime_error("not a regular file");
}

void append_to(const SandboxValidator::ParentDirectory& parent, std::string_view bytes,
               std::string_view path_str) {
  // Non-blocking, so that opening a FIFO fails instead of waiting for a reader.
  const posix::UniqueFd file =
      open_in(parent.directory.get(), parent.name,
              O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, path_str);
  require_regular(file.get());
  struct stat before {};
  if (::fstat(file.get(), &before) != 0) posix::throw_errno(errno);
  try {
    posix::write_all(file.get(), bytes);
  } catch (const std::system_error&) {
    // A failed append (a full disk, a size limit) takes back what it wrote.
    if (::ftruncate(file.get(), before.st_size) != 0) {
      // The error that matters is the write's; the file keeps what the system let through.
    }
    throw;
  }
}

std::string temporary_name(const std::string& target) {
  std::random_device random;
  constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 2; ++i) {
    const unsigned value = random();
    for (int shift = 0; shift < 32; shift += 4) suffix.push_back(kHex[(value >> shift) & 0xF]);
  }
  // Cut so that a long target name still leaves room for the suffix within NAME_MAX.
  std::string name(1, '.');
  name.append(target, 0, 200);
  name.push_back('.');
  name.append(suffix);
  name.append(".tmp");
  return name;
}

// Removes the named temporary file unless the rename consumed it.
class TemporaryName {
 public:
  explicit TemporaryName(int directory) : directory_(directory) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!name_.empty()) ::unlinkat(directory_, name_.c_str(), 0);
  }
  const std::string& name() const { return name_; }
  void hold(std::string name) { name_ = std::move(name); }
  void release() { name_.clear(); }

 private:
  int directory_;
  std::string name_;
};

// Gives the unnamed file `fd` a fresh temporary name in `directory`.
void link_unnamed(int fd, int directory, const std::string& target, TemporaryName& temporary) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0;; ++attempt) {
    std::string name = temporary_name(target);
    if (::linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary.hold(std::move(name));
      return;
    }
    if (errno != EEXIST || attempt == 8) posix::throw_errno(errno);
  }
}

// A new file in `directory` for the content: unnamed where the file system allows it, so that
// a process killed while writing leaves nothing behind; else under a hidden temporary name.
posix::UniqueFd create_temporary(int directory, const std::string& target,
                                 TemporaryName& temporary) {
  // Naming it later goes through /proc/self/fd; without /proc the file is named from the start.
  posix::UniqueFd file;
  if (::access("/proc/self/fd", X_OK) == 0) {
    file = posix::UniqueFd(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.valid()) return file;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
      posix::throw_errno(errno);
  }
  for (int attempt = 0;; ++attempt) {
    std::string name = temporary_name(target);
    file = posix::UniqueFd(::openat(directory, name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.valid()) {
      temporary.hold(std::move(name));
      return file;
    }
    if (errno != EEXIST || attempt == 8) posix::throw_errno(errno);
  }
}

void replace_contents(const SandboxValidator::ParentDirectory& parent, std::string_view bytes,
                      std::string_view path_str) {
  const int directory = parent.directory.get();
  struct stat existing {};
  bool exists = false;
  if (::fstatat(directory, parent.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    exists = true;
    if (S_ISLNK(existing.st_mode)) {
      throw PathDenied("Access denied: path '" + std::string(path_str) +
                       "' changed into a symbolic link while being written");
    }
    if (S_ISDIR(existing.st_mode)) posix::throw_errno(EISDIR);
    if (!S_ISREG(existing.st_mode)) throw std::runtime_error("not a regular file");
    // The rename below only needs the directory's permission: the caller must also be allowed
    // to write the file itself, exactly as a write in place would require.
    const posix::UniqueFd writable =
        open_in(directory, parent.name, O_WRONLY | O_NONBLOCK | O_NOCTTY, path_str);
  } else if (errno != ENOENT) {
    posix::throw_errno(errno);
  }

  TemporaryName temporary(directory);
  posix::UniqueFd file = create_temporary(directory, parent.name, temporary);
  posix::write_all(file.get(), bytes);
  if (exists) {
    if (::fchmod(file.get(), existing.st_mode & 07777) != 0) posix::throw_errno(errno);
    // Keeping the owner needs privileges; without them the file belongs to the writer, as a
    // file written anew would.
    if (::fchown(file.get(), existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
      posix::throw_errno(errno);
    }
  }
  if (::fsync(file.get()) != 0) posix::throw_errno(errno);
  if (temporary.name().empty()) link_unnamed(file.get(), directory, parent.name, temporary);
  file.reset();
  if (::renameat(directory, temporary.name().c_str(), directory, parent.name.c_str()) != 0) {
    posix::throw_errno(errno);
  }
  temporary.release();
  // The rename is durable once the directory is: without this a power loss may bring back
  // the old content (or no file) after the skill reported success.
  // A file system that cannot sync a directory (EINVAL) has nothing more to offer.
  const posix::UniqueFd listing(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.valid() && ::fsync(listing.get()) != 0 && errno != EINVAL) posix::throw_errno(errno);
}

}  // namespace

SkillResult WriteFileSkill::execute_now(const Json& arguments) const {
  if (std::string error = validate_arguments(arguments); !error.empty()) {
    return failure(SkillResultStatus::ERROR, std::move(error));
  }
  const std::string path_str = text_argument(arguments, "path");
  const Json& content = arguments.at("content");
  const Json mode = argument_or(arguments, "mode", "overwrite");
  if (sandbox()) {
    if (std::string refusal = sandbox()->validate_path(path_str); !refusal.empty()) {
      return failure(SkillResultStatus::DENIED, std::move(refusal));
    }
  }
  try {
    // Checked before anything is created, so that a content that cannot be written changes
    // nothing on disk.
    if (!content.is_string()) {
      throw std::invalid_argument("content must be a string, not " + kind_name(content));
    }
    const std::string& bytes = content.get_ref<const std::string&>();
    if (!text::is_valid_utf8(bytes)) throw std::invalid_argument("content is not valid UTF-8");
    const bool append = mode.is_string() && mode.get_ref<const std::string&>() == "append";

    std::optional<SandboxValidator> unrestricted;
    const SandboxValidator& access = access_for(sandbox(), unrestricted);
    const auto parent = access.open_parent(path_str, true);
    if (append) {
      append_to(parent, bytes, path_str);
    } else {
      replace_contents(parent, bytes, path_str);
    }

    SkillResult result;
    result.status = SkillResultStatus::SUCCESS;
    result.output = "Successfully wrote " + std::to_string(bytes.size()) + " bytes to " + path_str;
    result.data["path"] = text::normalize_path_text(path_str);
    result.data["bytes_written"] = bytes.size();
    result.data["mode"] = mode;
    return result;
  } catch (const std::exception&) {
    return failure_of_current_exception("Failed to write file: ", path_str);
  }
}

}  // namespace orvane
