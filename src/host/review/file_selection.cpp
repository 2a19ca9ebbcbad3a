/*
 * Decides which files under a root a review reads, and gives every other listed file the reason of
 * the first check that leaves it out. select_review_files makes the root absolute, then compiles
 * the include and exclude globs and reads .orvaneignore before listing anything, so a bad pattern
 * fails early. The listing comes from git inside a work tree, else from a directory walk. It is
 * sorted and deduplicated, then each path is moved into files or skipped, so both keep the
 * listing's order.
 */
#include "host/review/file_selection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "agents/vetting_agent.hpp"
#include "host/project_files.hpp"
#include "host/review/default_exclusions.hpp"
#include "host/review/ignore_rules.hpp"
#include "host/review/path_glob.hpp"
#include "host/review/run_program.hpp"
#include "posix/unique_fd.hpp"
#include "text/paths.hpp"
#include "text/read_text.hpp"
#include "text/source_languages.hpp"

namespace orvane::review {
namespace {

constexpr std::size_t kBinaryProbeBytes = 8 * 1024;
constexpr std::string_view kIgnoreFileName = ".orvaneignore";

// Skips leading blank characters and stops at the next newline, so "\n  fatal: x\nhint" gives
// "fatal: x"; all-blank text gives an empty string.
std::string first_line(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return std::string(text.substr(0, text.find('\n')));
}

// The first pattern the PathGlob constructor refuses stops compilation; its std::invalid_argument
// becomes a FileSelectionError naming the kind and the pattern.
std::vector<PathGlob> compile(const std::vector<std::string>& patterns, std::string_view kind) {
  std::vector<PathGlob> globs;
  globs.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    try {
      globs.emplace_back(pattern);
    } catch (const std::invalid_argument& error) {
      throw FileSelectionError("invalid " + std::string(kind) + " pattern '" + pattern +
                               "': " + error.what());
    }
  }
  return globs;
}

bool any_matches(const std::vector<PathGlob>& globs, std::string_view path) {
  return std::any_of(globs.begin(), globs.end(),
                     [path](const PathGlob& glob) { return glob.matches(path); });
}

IgnoreRules read_ignore_file(const std::string& root) {
  const std::string path = root + "/" + std::string(kIgnoreFileName);
  struct stat info {};
  // Only ENOENT means there is no ignore file and yields empty rules; any other lstat failure goes
  // on to the read, whose error is reported.
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return {};
  try {
    return IgnoreRules(text::read_file_bytes(path));
  } catch (const std::system_error& error) {
    throw FileSelectionError(path + ": " + error.what());
  }
}

// The files git lists under `root`, relative to it; no value when git is missing or `root` is
// not inside a work tree.
std::optional<std::vector<std::string>> list_with_git(const std::string& root) {
  ProgramOutput top;
  try {
    // Asking for the top level first tells a root outside any work tree (non-zero exit) from a
    // failing listing; ProgramNotFound means git is absent and the directory walk takes over.
    top = run_program({"git", "-C", root, "rev-parse", "--show-toplevel"});
  } catch (const ProgramNotFound&) {
    return std::nullopt;
  } catch (const std::system_error& error) {
    throw FileSelectionError(std::string("cannot run git: ") + error.what());
  }
  if (top.exit_status != 0) {
    // A work tree git refuses to read (owned by another user) must not be reviewed as if it had
    // no .gitignore.
    if (top.standard_error.find("safe.directory") != std::string::npos) {
      throw FileSelectionError("git refuses " + root + ": " + first_line(top.standard_error));
    }
    return std::nullopt;
  }
  ProgramOutput listed;
  try {
    // -z separates names with NUL and leaves them unquoted, so names holding newlines or unusual
    // bytes come back as they are.
    listed = run_program(
        {"git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"});
  } catch (const std::exception& error) {
    // git ran a moment ago, so any failure here, ProgramNotFound included, is an error rather than
    // a fallback.
    throw FileSelectionError(std::string("cannot run git: ") + error.what());
  }
  if (listed.exit_status != 0) {
    throw FileSelectionError("git ls-files failed in " + root + " (exit status " +
                             std::to_string(listed.exit_status) +
                             "): " + first_line(listed.standard_error));
  }
  std::vector<std::string> files;
  std::string_view rest = listed.standard_output;
  while (!rest.empty()) {
    // A last name without a trailing NUL ends at the text's end, and empty names are skipped:
    // "a.py\0b/c.h\0" gives a.py and b/c.h.
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    if (end > 0) files.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return files;
}

std::vector<std::string> list_directory(const std::string& root) {
  ProjectFiles listing;
  try {
    listing = ProjectFiles::list(root, {".git"});
  } catch (const std::filesystem::filesystem_error& error) {
    throw FileSelectionError(root + ": " + error.code().message());
  }
  // Walked paths are taken as full paths under root; any that does not start with root plus "/" is
  // dropped, the rest lose that prefix.
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  std::vector<std::string> files;
  files.reserve(listing.files().size());
  for (const std::string& path : listing.files()) {
    if (path.starts_with(prefix)) files.push_back(path.substr(prefix.size()));
  }
  return files;
}

enum class Probe { text, binary, unreadable };

// Looks for a NUL byte in the first bytes of the file, without following a symbolic link.
Probe probe_contents(const std::string& path) {
  // O_NOFOLLOW makes a path that became a symbolic link after the caller's lstat fail to open, so
  // it counts as unreadable.
  const posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!fd.valid()) return Probe::unreadable;
  std::array<char, kBinaryProbeBytes> buffer{};
  std::size_t filled = 0;
  // read may return fewer bytes than asked, so it repeats until 8 KiB, end of file or an error;
  // EINTR retries. An empty file reads as text.
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Probe::unreadable;
    }
    filled += static_cast<std::size_t>(got);
  }
  return std::memchr(buffer.data(), 0, filled) != nullptr ? Probe::binary : Probe::text;
}

}  // namespace

// Either test suffices: a name the agent knows, or one whose imports the dependency scan can read.
bool has_review_language(std::string_view path) {
  return VettingAgent::detect_language(path) != "Unknown" ||
         source_languages::syntax_of_path(path) != source_languages::ImportSyntax::none;
}

FileSelection select_review_files(const SelectionOptions& options) {
  const std::string root = text::absolute_path_text(options.root);
  std::error_code kind_error;
  // kind_error keeps both calls from throwing; when is_directory fails, exists picks the message,
  // and an error there also reads as no such directory.
  if (!std::filesystem::is_directory(root, kind_error)) {
    throw FileSelectionError(
        options.root + ": " +
        (std::filesystem::exists(root, kind_error) ? "not a directory" : "no such directory"));
  }
  const std::vector<PathGlob> includes = compile(options.include, "include");
  const std::vector<PathGlob> excludes = compile(options.exclude, "exclude");
  const IgnoreRules ignore = read_ignore_file(root);

  FileSelection selection;
  std::vector<std::string> listed;
  if (std::optional<std::vector<std::string>> from_git = list_with_git(root)) {
    selection.listed_by_git = true;
    listed = std::move(*from_git);
  } else {
    listed = list_directory(root);
  }
  // Sorting gives files and skipped their bytewise order, and unique drops a path listed twice so
  // it is judged once.
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());

  const std::string prefix = root.ends_with('/') ? root : root + "/";
  for (std::string& relative : listed) {
    // skip moves relative out of the listing, so each path lands in at most one of files and
    // skipped.
    const auto skip = [&](std::string_view reason) {
      selection.skipped.push_back({std::move(relative), std::string(reason)});
    };
    const IgnoreRules::Verdict verdict = ignore.file_verdict(relative);
    // A negation in .orvaneignore beats the default exclusions: with "!vendor/", vendor/a.py gets
    // included, skips this test and passes the next.
    if (verdict != IgnoreRules::Verdict::included && is_default_exclusion(relative)) {
      skip(skip_reason::default_exclusion);
      continue;
    }
    if (verdict == IgnoreRules::Verdict::ignored) {
      skip(skip_reason::orvaneignore);
      continue;
    }
    // Exclude wins over include; with no include pattern every path passes the second half.
    if (any_matches(excludes, relative) ||
        (!includes.empty() && !any_matches(includes, relative))) {
      skip(skip_reason::excluded);
      continue;
    }
    const std::string full = prefix + relative;
    struct stat info {};
    // lstat, not stat, so a symbolic link is seen as a link and not as its target.
    if (::lstat(full.c_str(), &info) != 0) {
      // Tracked by git but deleted since: nothing to review, nothing to report.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      skip(skip_reason::unreadable);
      continue;
    }
    if (S_ISDIR(info.st_mode)) continue;  // a submodule or a nested repository git lists
    if (S_ISLNK(info.st_mode)) {
      skip(skip_reason::symlink);
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      skip(skip_reason::not_regular);
      continue;
    }
    // A file of exactly max_file_size bytes is kept; with the default 1048576, one of 1048577
    // bytes is skipped.
    if (static_cast<std::uint64_t>(info.st_size) > options.max_file_size) {
      skip(skip_reason::too_large);
      continue;
    }
    const Probe probe = probe_contents(full);
    if (probe != Probe::text) {
      skip(probe == Probe::binary ? skip_reason::binary : skip_reason::unreadable);
      continue;
    }
    if (!has_review_language(relative)) {
      skip(skip_reason::no_language);
      continue;
    }
    selection.files.push_back(std::move(relative));
  }
  return selection;
}

}  // namespace orvane::review
