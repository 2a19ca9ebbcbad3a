/*
 * Collects, from each listed file that is_build_file accepts, the last path component of every
 * word into one set. Words are scanned byte by byte with is_word_char, and a file that fails to
 * read is skipped.
 */
#include "host/build_file_mentions.hpp"

#include <array>
#include <exception>

#include "text/read_text.hpp"

namespace orvane {
namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-' || c == '+' || c == '/';
}

}  // namespace

bool is_build_file(std::string_view path) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  constexpr std::array<std::string_view, 13> kNames = {
      "CMakeLists.txt", "Makefile",     "makefile",     "GNUmakefile", "Makefile.am",
      "Makefile.in",    "configure.ac", "configure.in", "meson.build", "BUILD",
      "BUILD.bazel",    "SConstruct",   "SConscript"};
  constexpr std::array<std::string_view, 6> kExtensions = {".cmake", ".mk",  ".mak",
                                                           ".bzl",   ".gyp", ".gypi"};
  for (const std::string_view known : kNames) {
    if (name == known) return true;
  }
  for (const std::string_view extension : kExtensions) {
    // The name must be longer than the extension, so a file named just ".mk" does not count.
    if (name.size() > extension.size() && name.ends_with(extension)) return true;
  }
  return false;
}

std::unordered_set<std::string> names_in_build_files(const ProjectFiles& files) {
  std::unordered_set<std::string> names;
  std::string content;
  for (const std::string& file : files.files()) {
    if (!is_build_file(file)) continue;
    try {
      content = text::read_file_bytes(file);
    } catch (const std::exception&) {
      continue;
    }
    std::size_t i = 0;
    while (i < content.size()) {
      if (!is_word_char(content[i])) {
        ++i;
        continue;
      }
      const std::size_t begin = i;
      while (i < content.size() && is_word_char(content[i])) ++i;
      const std::string_view word = std::string_view(content).substr(begin, i - begin);
      // Non-word characters split "$(srcdir)/src/version.h" into "srcdir" and "/src/version.h",
      // whose last component is "version.h".
      const std::string_view name = word.substr(word.rfind('/') + 1);
      // A word ending in a slash, such as "src/", leaves an empty name and is skipped.
      if (!name.empty()) names.emplace(name);
    }
  }
  return names;
}

}  // namespace orvane
