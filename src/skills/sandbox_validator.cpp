/*
 * Confines file access to allowed root directories. resolve emulates the kernel's path lookup on
 * text and yields absolute components. locate finds the first root, in construction order, whose
 * components prefix them, and keeps the remainder. open and open_parent then open that remainder
 * relative to the root's O_PATH descriptor, with openat2 confined beneath it or with a walk that
 * follows no link, either way refusing to cross mounts where the root is marked for it. The
 * constructor canonicalises each root, opens it, and decides once, from /proc/self/mountinfo,
 * whether opens beneath it must stay on its device.
 */
#include "skills/sandbox_validator.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <system_error>

#include "posix/errors.hpp"
#include "posix/file_kind.hpp"

namespace orvane {
namespace {

// After this many symbolic links within one resolution, the lookup fails with ELOOP.
constexpr int kMaxSymlinkHops = 40;

// A NUL is written as backslash-zero so that the refusal text survives what(), which ends at the
// first NUL.
std::string shown(std::string_view path_text) {
  std::string out;
  for (const char c : path_text) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string outside_message(std::string_view path_text) {
  return "Access denied: path '" + shown(path_text) + "' is outside the allowed directories";
}

// Empty pieces are dropped, so "a//b/" gives "a" and "b", and "" gives nothing. The pieces go to
// the front of the queue, so a link's target is walked before the components that followed the
// link.
void push_segments(std::string_view path, std::deque<std::string>& queue) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  queue.insert(queue.begin(), parts.begin(), parts.end());
}

std::string join_absolute(const std::vector<std::string>& segments) {
  // No components stands for the file-system root.
  if (segments.empty()) return "/";
  std::string out;
  for (const auto& segment : segments) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

// The components of `path_text` as the kernel would resolve it: every symbolic link followed
// (dangling ones too, into their targets), ".." applied to the real parent, and what lies past
// the longest existing prefix appended as written. Throws std::system_error on a lookup error
// other than a missing entry, and on a loop of links.
std::vector<std::string> resolve(std::string_view path_text) {
  std::deque<std::string> pending;
  // A relative path is walked after the working directory's components, so the result is always
  // absolute.
  if (!path_text.starts_with('/')) push_segments(std::filesystem::current_path().native(), pending);
  {
    std::deque<std::string> own;
    push_segments(path_text, own);
    pending.insert(pending.end(), own.begin(), own.end());
  }
  std::vector<std::string> resolved;
  bool existing = true;
  int hops = 0;
  std::string link_target;  // sized when the first link is met: most paths have none
  while (!pending.empty()) {
    std::string segment = std::move(pending.front());
    pending.pop_front();
    if (segment == ".") continue;
    // Links are already replaced by then, so ".." drops the real parent. At the root it stays at
    // the root.
    if (segment == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    // Past the first missing component, the rest is appended as written, with no lookups.
    if (!existing) {
      resolved.push_back(std::move(segment));
      continue;
    }
    const std::string candidate = join_absolute(resolved) + (resolved.empty() ? "" : "/") + segment;
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) {
      // ENOENT or ENOTDIR means the path ends in a missing entry. Any other error, such as EACCES,
      // aborts the resolution.
      if (errno != ENOENT && errno != ENOTDIR) posix::throw_errno(errno);
      existing = false;
      resolved.push_back(std::move(segment));
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++hops > kMaxSymlinkHops) posix::throw_errno(ELOOP);
      link_target.resize(4096);
      const ssize_t length = ::readlink(candidate.c_str(), link_target.data(), link_target.size());
      if (length < 0) posix::throw_errno(errno);
      const std::string_view target(link_target.data(), static_cast<std::size_t>(length));
      // An absolute target restarts from the root, and a relative one continues from the link's
      // directory. For example, /a/l pointing to ../b, with c after it, gives [a] then pending
      // [.., b, c] and ends at /b/c.
      if (target.starts_with('/')) resolved.clear();
      push_segments(target, pending);
      continue;
    }
    // A file or other non-directory cannot have children, so later components are appended
    // unlooked-up.
    if (!S_ISDIR(info.st_mode)) existing = false;
    resolved.push_back(std::move(segment));
  }
  return resolved;
}

bool lies_within(const std::vector<std::string>& path, const std::vector<std::string>& root) {
  // Compared component by component: /a/b is inside /a/b itself but not inside /a/bc.
  return path.size() >= root.size() && std::equal(root.begin(), root.end(), path.begin());
}

std::string join_relative(const std::vector<std::string>& below, std::size_t count) {
  // Zero components is the root directory itself.
  if (count == 0) return ".";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out.push_back('/');
    out += below[i];
  }
  return out;
}

// Opens `below` (components, none of them "..") under `root` without following any symbolic
// link. Any link met means the tree changed since the path was resolved: a refusal.
// Refuses `fd` when it lies on another file system than `root` (`same_mount_only`).
void require_same_mount(int root, int fd, bool same_mount_only, std::string_view path_text) {
  if (!same_mount_only) return;
  struct stat root_info {};
  struct stat info {};
  if (::fstat(root, &root_info) != 0 || ::fstat(fd, &info) != 0) posix::throw_errno(errno);
  // Different st_dev values mean the opened object sits on another mount.
  if (root_info.st_dev != info.st_dev) throw PathDenied(outside_message(path_text));
}

posix::UniqueFd walk_beneath(int root, const std::vector<std::string>& below, int flags,
                             mode_t mode, std::string_view path_text, bool same_mount_only) {
  // An empty remainder is the root: "." reopens it with the caller's flags.
  if (below.empty()) {
    posix::UniqueFd fd(::openat(root, ".", flags | O_CLOEXEC, mode));
    if (!fd.valid()) posix::throw_errno(errno);
    return fd;
  }
  posix::UniqueFd current;
  int parent = root;
  // Each intermediate directory is opened relative to the one before it. current owns the latest
  // descriptor, and parent borrows it.
  for (std::size_t i = 0; i + 1 < below.size(); ++i) {
    posix::UniqueFd next(
        ::openat(parent, below[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      const int error = errno;
      // With O_NOFOLLOW a link gives ENOTDIR or ELOOP. Only when the entry really is a link is
      // that a refusal; otherwise the error is reported as it is.
      if ((error == ENOTDIR || error == ELOOP) && posix::is_symlink_at(parent, below[i])) {
        throw PathDenied(outside_message(path_text));
      }
      posix::throw_errno(error);
    }
    require_same_mount(root, next.get(), same_mount_only, path_text);
    current = std::move(next);
    parent = current.get();
  }
  posix::UniqueFd fd(::openat(parent, below.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) {
    const int error = errno;
    if ((error == ELOOP || error == ENOTDIR) && posix::is_symlink_at(parent, below.back())) {
      throw PathDenied(outside_message(path_text));
    }
    posix::throw_errno(error);
  }
  // With O_PATH and O_NOFOLLOW, a final link is opened as the link itself rather than failing, so
  // it is refused here.
  if ((flags & O_PATH) != 0) {
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISLNK(info.st_mode)) {
      throw PathDenied(outside_message(path_text));
    }
  }
  require_same_mount(root, fd.get(), same_mount_only, path_text);
  return fd;
}

posix::UniqueFd open_beneath(int root, const std::vector<std::string>& below, int flags,
                             mode_t mode, BeneathOpen how, std::string_view path_text,
                             bool same_mount_only) {
  // resolve consumes every "..", so a remainder holding one is refused rather than opened.
  if (std::find(below.begin(), below.end(), "..") != below.end()) {
    throw PathDenied(outside_message(path_text));
  }
  if (how == BeneathOpen::kernel_first) {
    const std::string relative = join_relative(below, below.size());
    open_how request{};
    request.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode unless a file may be created.
    request.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    request.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    if (same_mount_only) request.resolve |= RESOLVE_NO_XDEV;
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &request, sizeof request);
    if (fd >= 0) return posix::UniqueFd(static_cast<int>(fd));
    // EXDEV is how openat2 reports a lookup escaping the root or crossing a mount under
    // RESOLVE_NO_XDEV. ENOSYS, a kernel without openat2, falls back to the walk.
    if (errno == EXDEV) throw PathDenied(outside_message(path_text));
    if (errno != ENOSYS) posix::throw_errno(errno);
  }
  return walk_beneath(root, below, flags, mode, path_text, same_mount_only);
}

// A mount point of /proc/self/mountinfo, whose spaces and the like are written "\040".
std::string unescaped_mount_point(std::string_view field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  // A backslash followed by three octal digits is one byte. For example, "\040" is 0*64 + 4*8 + 0
  // = 32, a space.
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

// Whether a mount point lies strictly below `root` (resolved components). Unknown (no
// /proc) counts as yes: crossing is then left to the file system, as before the check existed.
bool has_mount_below(const std::vector<std::string>& root) {
  // When /proc is unreadable, a mount is assumed, so the root is not restricted to its own device.
  std::ifstream mounts("/proc/self/mountinfo");
  if (!mounts) return true;
  std::string line;
  while (std::getline(mounts, line)) {
    // Fields: id, parent id, major:minor, root, mount point, ...
    std::size_t start = 0;
    // This skips four space-separated fields, leaving start at the fifth, the mount point.
    for (int field = 0; field < 4 && start != std::string::npos; ++field) {
      start = line.find(' ', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) continue;
    const std::size_t end = line.find(' ', start);
    const std::string point = unescaped_mount_point(
        std::string_view(line).substr(start, end == std::string::npos ? end : end - start));
    std::deque<std::string> parts;
    push_segments(point, parts);
    const std::vector<std::string> segments(parts.begin(), parts.end());
    // Only a mount point strictly deeper than the root counts. The root "/" has no components, so
    // any other mount point counts for it.
    if (segments.size() > root.size() && lies_within(segments, root)) return true;
  }
  return false;
}

}  // namespace

SandboxValidator::SandboxValidator() : SandboxValidator({std::filesystem::current_path()}) {}

SandboxValidator::SandboxValidator(const std::vector<std::filesystem::path>& allowed_roots,
                                   BeneathOpen how, MountCrossing mounts)
    : how_(how) {
  for (const auto& root : allowed_roots) {
    // canonical throws for a missing root. The descriptor is kept open for the validator's
    // lifetime as the base of every open beneath this root.
    const std::filesystem::path canonical = std::filesystem::canonical(root);
    posix::UniqueFd directory(::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) {
      throw std::filesystem::filesystem_error("cannot open sandbox root", canonical,
                                              std::error_code(errno, std::generic_category()));
    }
    std::vector<std::string> segments = resolve(canonical.native());
    // Decided once, here: mounts made later below the root do not change it.
    const bool same_mount_only =
        mounts == MountCrossing::refuse_unless_spanned && !has_mount_below(segments);
    roots_.push_back(Root{std::move(segments), std::move(directory), same_mount_only});
  }
}

SandboxValidator SandboxValidator::unrestricted() {
  return SandboxValidator({"/"}, BeneathOpen::kernel_first, MountCrossing::allow);
}

SandboxValidator::Located SandboxValidator::locate(std::string_view path_text) const {
  // This is checked before resolving, because the C strings passed to lstat would end at the NUL.
  if (path_text.find('\0') != std::string_view::npos) {
    throw PathDenied("Access denied: path '" + shown(path_text) + "' contains a NUL character");
  }
  std::vector<std::string> resolved;
  try {
    resolved = resolve(path_text);
  } catch (const std::system_error& error) {
    throw PathDenied("Access denied: cannot resolve path '" + std::string(path_text) +
                     "': " + error.code().message());
  }
  // The first root that holds the path wins, and below is what lies past that root's components.
  for (const auto& root : roots_) {
    if (lies_within(resolved, root.segments)) {
      return Located{&root, std::vector<std::string>(resolved.begin() + static_cast<std::ptrdiff_t>(
                                                                            root.segments.size()),
                                                     resolved.end())};
    }
  }
  throw PathDenied(outside_message(path_text));
}

std::string SandboxValidator::validate_path(std::string_view path_text) const {
  try {
    locate(path_text);
  } catch (const PathDenied& refusal) {
    return refusal.what();
  }
  return {};
}

bool SandboxValidator::is_path_allowed(const std::filesystem::path& path) const {
  return validate_path(path.native()).empty();
}

posix::UniqueFd SandboxValidator::open(std::string_view path_text, int flags, mode_t mode) const {
  const Located located = locate(path_text);
  return open_beneath(located.root->directory.get(), located.below, flags, mode, how_, path_text,
                      located.root->same_mount_only);
}

SandboxValidator::ParentDirectory SandboxValidator::open_parent(std::string_view path_text,
                                                                bool create_missing) const {
  // The resolved path is used, so for a link, name is the last component of its target.
  Located located = locate(path_text);
  // The root itself has no parent inside the sandbox; as a target it is a directory.
  if (located.below.empty()) posix::throw_errno(EISDIR);
  std::string name = std::move(located.below.back());
  located.below.pop_back();
  const int root = located.root->directory.get();
  try {
    return ParentDirectory{open_beneath(root, located.below, O_PATH | O_DIRECTORY, 0, how_,
                                        path_text, located.root->same_mount_only),
                           std::move(name)};
  } catch (const std::system_error& error) {
    if (!create_missing || error.code() != std::errc::no_such_file_or_directory) throw;
  }
  // Reached only when the parent was missing and creation was asked for. Each directory is made
  // with mkdirat if absent and then opened without following links, so a link planted meanwhile is
  // refused.
  posix::UniqueFd current;
  int parent = root;
  for (const auto& segment : located.below) {
    if (::mkdirat(parent, segment.c_str(), 0777) != 0 && errno != EEXIST) posix::throw_errno(errno);
    posix::UniqueFd next(
        ::openat(parent, segment.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      const int error = errno;
      if ((error == ENOTDIR || error == ELOOP) && posix::is_symlink_at(parent, segment)) {
        throw PathDenied(outside_message(path_text));
      }
      posix::throw_errno(error);
    }
    require_same_mount(root, next.get(), located.root->same_mount_only, path_text);
    current = std::move(next);
    parent = current.get();
  }
  // When there was no directory to walk, current stays empty. The root's descriptor belongs to the
  // validator and is not handed out, so ENOENT is reported instead.
  if (!current.valid()) posix::throw_errno(ENOENT);
  return ParentDirectory{std::move(current), std::move(name)};
}

std::vector<std::filesystem::path> SandboxValidator::roots() const {
  std::vector<std::filesystem::path> out;
  // The resolved components are rejoined, so "/" comes back for an empty list.
  for (const auto& root : roots_) out.emplace_back(join_absolute(root.segments));
  return out;
}

}  // namespace orvane
