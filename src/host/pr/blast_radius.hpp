#pragma once
// How far a change reaches: for each changed file, the project's files that import it,
// directly or through others, read from the dependency analyzer's reverse graph. No model is
// involved.
//
// Paths are the analyzer's (relative to the root when its root is "."). Deleted files are left
// out (the current graph no longer holds them). Pure apart from the analyzer's calls, which
// may throw.

#include <string>
#include <vector>

#include "host/pr/change_set.hpp"
#include "services/dependency_analyzer.hpp"

namespace orvane::pr {

struct BlastEntry {
  std::string file;              // a changed file
  DependentsByDepth dependents;  // depth 1: its direct importers
  std::size_t total() const;     // dependents at every depth
};

// Entries in the order of `files`, only for files with at least one dependent.
std::vector<BlastEntry> blast_radius(const DependencyAnalyzer& analyzer,
                                     const std::vector<ChangedFile>& files, int max_depth);

// Every file reached, each once, sorted; changed files themselves are left out.
std::vector<std::string> reached_files(const std::vector<BlastEntry>& entries,
                                       const std::vector<ChangedFile>& files);

}  // namespace orvane::pr
