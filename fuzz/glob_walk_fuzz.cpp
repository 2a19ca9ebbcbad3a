// Glob walking over a fixed tree (a 12-deep chain, a symbolic link loop, links to outside the
// root): the first line of the input is the pattern. The walk ends (the replay and the fuzzer's
// time-out judge how soon), yields each path once, and never an entry from outside the root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "fixed_tree.hpp"
#include "skills/glob_walker.hpp"
#include "skills/sandbox_validator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace glob = orvane::glob;
  const auto& tree = orvane::fuzz::FixedTree::instance();
  static const orvane::SandboxValidator sandbox(
      std::vector<std::filesystem::path>{std::filesystem::path(tree.root())});
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view pattern = input.substr(0, input.find('\n'));
  try {
    const glob::GlobPattern parsed(pattern);
    std::unordered_set<std::string> seen;
    glob::walk_glob(sandbox, tree.root(), parsed, [&](const glob::GlobEntry& entry) {
      if (entry.name == orvane::fuzz::FixedTree::kOutsideFileName) std::abort();
      if (!seen.emplace(entry.path).second) std::abort();
      return true;
    });
  } catch (const std::invalid_argument&) {
  } catch (const orvane::PathDenied&) {
  } catch (const std::system_error&) {
    // A path past the system's length limit through the loop, for instance.
  }
  return 0;
}
