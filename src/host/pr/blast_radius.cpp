/*
 * Finds, for each changed file, its dependents by asking the analyzer once per file, then flattens
 * them into one sorted list of reached files. blast_radius skips deleted files and files with no
 * dependent. reached_files takes those entries with the same file list, so a changed file that
 * imports another changed file is not reported as reached.
 */
#include "host/pr/blast_radius.hpp"

#include <set>

namespace orvane::pr {

std::size_t BlastEntry::total() const {
  std::size_t count = 0;
  for (const auto& [depth, files] : dependents) count += files.size();
  return count;
}

std::vector<BlastEntry> blast_radius(const DependencyAnalyzer& analyzer,
                                     const std::vector<ChangedFile>& files, int max_depth) {
  std::vector<BlastEntry> entries;
  for (const ChangedFile& file : files) {
    if (file.kind == ChangeKind::deleted) continue;
    BlastEntry entry{.file = file.path,
                     .dependents = analyzer.get_dependents(file.path, max_depth)};
    // An entry whose every depth is empty is dropped, so callers only see files that reach
    // something.
    if (entry.total() > 0) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> reached_files(const std::vector<BlastEntry>& entries,
                                       const std::vector<ChangedFile>& files) {
  std::set<std::string> changed;
  for (const ChangedFile& file : files) changed.insert(file.path);
  std::set<std::string> reached;
  for (const BlastEntry& entry : entries) {
    for (const auto& [depth, dependents] : entry.dependents) {
      for (const std::string& dependent : dependents) {
        if (!changed.contains(dependent)) reached.insert(dependent);
      }
    }
  }
  return {reached.begin(), reached.end()};
}

}  // namespace orvane::pr
