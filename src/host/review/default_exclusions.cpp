/*
 * Decides whether a relative path names a file that is skipped by default. Any directory component
 * listed in kDirectories excludes it. The last component is then checked against whole lock-file
 * names and against suffixes. Matching is exact and case-sensitive on "/"-separated components.
 */
#include "host/review/default_exclusions.hpp"

#include <algorithm>
#include <array>

namespace orvane::review {
namespace {

constexpr std::array<std::string_view, 13> kLockFiles = {
    "package-lock.json", "npm-shrinkwrap.json", "yarn.lock",          "pnpm-lock.yaml",
    "Cargo.lock",        "poetry.lock",         "Pipfile.lock",       "composer.lock",
    "Gemfile.lock",      "pubspec.lock",        "packages.lock.json", "go.sum",
    "bun.lockb",
};

constexpr std::array<std::string_view, 30> kDirectories = {
    "vendor",        "third_party", "third-party", "node_modules", "bower_components",
    "jspm_packages", "dist",        "build",       "out",          "target",
    ".venv",         "venv",        "__pycache__", ".mypy_cache",  ".pytest_cache",
    ".ruff_cache",   ".tox",        ".dart_tool",  ".pub-cache",   ".analysis_temp",
    ".gradle",       ".next",       ".nuxt",       ".svelte-kit",  ".terraform",
    "Pods",          "coverage",    "generated",   ".git",         "__generated__",
};

constexpr std::array<std::string_view, 13> kSuffixes = {
    ".lock",         ".min.js", ".min.mjs", ".min.cjs", ".min.css", ".map",         ".g.dart",
    ".freezed.dart", ".pb.go",  ".pb.cc",   ".pb.h",    "_pb2.py",  "_pb2_grpc.py",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool is_default_exclusion(std::string_view relative_file_path) {
  std::size_t start = 0;
  std::size_t slash = relative_file_path.find('/');
  // Every component before a slash is a directory, so "a/node_modules/x.js" stops at
  // "node_modules". A leading slash gives an empty first component, which matches nothing.
  while (slash != std::string_view::npos) {
    if (contains(kDirectories, relative_file_path.substr(start, slash - start))) return true;
    start = slash + 1;
    slash = relative_file_path.find('/', start);
  }
  const std::string_view name = relative_file_path.substr(start);
  if (contains(kLockFiles, name)) return true;
  return std::any_of(kSuffixes.begin(), kSuffixes.end(), [name](std::string_view suffix) {
    // The name must be longer than the suffix, so a file named exactly ".map" is not excluded,
    // whereas "app.min.js" is.
    return name.size() > suffix.size() && name.ends_with(suffix);
  });
}

}  // namespace orvane::review
