/*
 * Collects the system include directories that the C and C++ compilers report.
 * compiler_include_directories runs each compiler's preprocessor in verbose mode and passes the
 * standard error of each successful run to include_search_list. It then merges the results in
 * order, dropping repeats with add_unique.
 */
#include "host/review/compiler_include_directories.hpp"

#include <exception>

#include "host/review/run_program.hpp"
#include "text/paths.hpp"
#include "text/unicode.hpp"

namespace orvane::review {
namespace {

// A linear scan keeps the first occurrence in its place, so the result stays in the compilers'
// order.
void add_unique(std::vector<std::string>& list, std::string item) {
  for (const std::string& known : list) {
    if (known == item) return;
  }
  list.push_back(std::move(item));
}

}  // namespace

std::vector<std::string> include_search_list(std::string_view compiler_output) {
  std::vector<std::string> directories;
  bool inside = false;
  std::size_t start = 0;
  while (start < compiler_output.size()) {
    std::size_t end = compiler_output.find('\n', start);
    if (end == std::string_view::npos) end = compiler_output.size();
    std::string_view line = compiler_output.substr(start, end - start);
    start = end + 1;
    // Both the quoted and the angle-bracket headers open a block. The quoted block is followed
    // directly by the angle header, which just keeps inside true.
    if (line.starts_with("#include ") && line.ends_with("search starts here:")) {
      inside = true;
    } else if (line.starts_with("End of search list.")) {
      inside = false;
    } else if (inside) {
      line = text::trim(line);
      constexpr std::string_view kFramework = " (framework directory)";
      if (line.ends_with(kFramework)) line.remove_suffix(kFramework.size());
      // Only absolute entries are kept; any other line inside the block is ignored.
      if (line.starts_with('/')) add_unique(directories, text::absolute_path_text(line));
    }
  }
  return directories;
}

std::vector<std::string> compiler_include_directories() {
  std::vector<std::string> directories;
  const std::vector<std::vector<std::string>> commands = {
      {"cc", "-E", "-v", "-x", "c", "/dev/null"}, {"c++", "-E", "-v", "-x", "c++", "/dev/null"}};
  for (const auto& command : commands) {
    try {
      const ProgramOutput output = run_program(command);
      // The standard error of a run that failed is not read as a search list, so that compiler
      // adds nothing.
      if (output.exit_status != 0) continue;
      for (std::string& directory : include_search_list(output.standard_error)) {
        add_unique(directories, std::move(directory));
      }
    } catch (const std::exception&) {
      // A machine without this compiler: its headers are simply not known.
    }
  }
  return directories;
}

}  // namespace orvane::review
