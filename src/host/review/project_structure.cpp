/*
 * Derives the report's picture of an import graph from the analyzer's dependency map.
 * import_cycles first gives every file, whether importer or imported, a dense index with an
 * adjacency list. It then runs an iterative Tarjan walk over that graph and keeps each strongly
 * connected component with more than one file or a self-import. project_structure adds the
 * scheduler's dependency levels, reversed and sorted, and ranks imported files by how many import
 * entries name them, trimmed to `top`.
 */
#include "host/review/project_structure.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace orvane::review {
namespace {

// The graph with files numbered in the order they are first met.
struct NumberedGraph {
  // Index to path: a file's index is its position here, given the first time it is seen as
  // importer or as import.
  std::vector<std::string> names;
  // Always as long as names, so every index has a list, empty for a file that is only imported; a
  // repeated import stays a repeated edge.
  std::vector<std::vector<std::size_t>> edges;  // file -> the files it imports
};

// Walks the map in its own order, numbering each importer and then each of its imports. Example:
// {a: [b, c], b: [a]} gives a=0, b=1, c=2 and edges [[1, 2], [0], []].
NumberedGraph number(const wave_planner::DependenciesMap& dependencies) {
  NumberedGraph graph;
  std::unordered_map<std::string, std::size_t> ids;
  const auto id_of = [&](const std::string& name) {
    // try_emplace proposes the next free id; for a name already seen it keeps the old id and
    // reports no insertion, so names and edges grow only for new files.
    const auto [slot, inserted] = ids.try_emplace(name, graph.names.size());
    if (inserted) {
      graph.names.push_back(name);
      graph.edges.emplace_back();
    }
    return slot->second;
  };
  for (const auto& [file, imports] : dependencies) {
    const std::size_t from = id_of(file);
    for (const std::string& target : imports) {
      const std::size_t to = id_of(target);
      graph.edges[from].push_back(to);
    }
  }
  return graph;
}

}  // namespace

std::vector<std::vector<std::string>> import_cycles(
    const wave_planner::DependenciesMap& dependencies) {
  const NumberedGraph graph = number(dependencies);
  const std::size_t count = graph.names.size();
  // Marks unvisited files; real indices run from 0 to count - 1, so they never reach it.
  constexpr std::size_t kUnvisited = std::numeric_limits<std::size_t>::max();
  // Tarjan's strongly connected components, with an explicit stack so deep chains of imports
  // cannot overflow the call stack.
  std::vector<std::size_t> index(count, kUnvisited), low(count, 0);
  std::vector<bool> on_stack(count, false);
  std::vector<std::size_t> stack;
  // Each frame resumes its file's adjacency list at its cursor, standing in for the recursion of
  // the textbook algorithm; the back frame is the file being explored.
  std::vector<std::pair<std::size_t, std::size_t>> walk;  // (file, next edge to follow)
  std::size_t next_index = 0;
  std::vector<std::vector<std::string>> cycles;

  for (std::size_t start = 0; start < count; ++start) {
    if (index[start] != kUnvisited) continue;
    walk.emplace_back(start, 0);
    while (!walk.empty()) {
      // References into walk.back() go stale once walk grows or shrinks; they are not used after
      // the push below, and file is copied into done before the pop.
      auto& [file, edge] = walk.back();
      // A frame is always pushed for an unvisited file and explored at once, so this assigns each
      // file its discovery index a single time.
      if (edge == 0 && index[file] == kUnvisited) {
        index[file] = low[file] = next_index++;
        stack.push_back(file);
        on_stack[file] = true;
      }
      if (edge < graph.edges[file].size()) {
        // The cursor advances before any push, so when the child frame finishes this frame resumes
        // at the next import.
        const std::size_t target = graph.edges[file][edge++];
        if (index[target] == kUnvisited) {
          walk.emplace_back(target, 0);
        } else if (on_stack[target]) {
          low[file] = std::min(low[file], index[target]);
        }
        continue;
      }
      const std::size_t done = file;
      walk.pop_back();
      // Passes the finished child's low link up to its parent, the step the recursive form does
      // after its call returns.
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[done]);
      // Only a component's root has low equal to index. Example a->b->a: b sees a on the stack, so
      // low[b] = 0 and b is skipped; a then pops b and a as one component, sorted to [a, b].
      if (low[done] != index[done]) continue;
      std::vector<std::string> component;
      std::size_t member = 0;
      do {
        member = stack.back();
        stack.pop_back();
        on_stack[member] = false;
        component.push_back(graph.names[member]);
      } while (member != done);
      const auto& own = graph.edges[done];
      // Tarjan returns every file as a component, so a lone file counts only if it lists itself
      // among its imports.
      const bool self_import = std::find(own.begin(), own.end(), done) != own.end();
      if (component.size() > 1 || self_import) {
        std::sort(component.begin(), component.end());
        cycles.push_back(std::move(component));
      }
    }
  }
  // The cycles are each sorted already, so this orders them by first file, then by the next.
  std::sort(cycles.begin(), cycles.end());
  return cycles;
}

reports::ProjectStructure project_structure(const wave_planner::DependenciesMap& dependencies,
                                            std::size_t top) {
  reports::ProjectStructure structure;
  wave_planner::FileList files;
  files.reserve(dependencies.size());
  // The scheduler is given the map's keys as the files to level.
  for (const auto& entry : dependencies) files.push_back(entry.first);
  structure.levels = wave_planner::group_files_by_dependency_level(files, dependencies).levels;
  // Reversed so that levels run from the files others build on up to the files nothing imports, as
  // the header describes.
  std::reverse(structure.levels.begin(), structure.levels.end());
  for (auto& level : structure.levels) std::sort(level.begin(), level.end());
  structure.cycles = import_cycles(dependencies);

  std::unordered_map<std::string, std::size_t> importers;
  for (const auto& [file, imports] : dependencies) {
    for (const std::string& target : imports) {
      // A self-import is not counted as a dependent; each listed entry adds one to its target.
      if (target != file) ++importers[target];
    }
  }
  for (const auto& [path, count] : importers) structure.most_depended_on.push_back({path, count});
  std::sort(structure.most_depended_on.begin(), structure.most_depended_on.end(),
            [](const auto& a, const auto& b) {
              // Most dependents first, ties by path, so the result does not depend on the
              // unordered map's iteration order. Example: {x: 3, a: 2, b: 2} gives x, a, b.
              return a.dependents != b.dependents ? a.dependents > b.dependents : a.path < b.path;
            });
  // A top of 0 empties the list; a shorter list is kept whole.
  if (structure.most_depended_on.size() > top) structure.most_depended_on.resize(top);
  return structure;
}

}  // namespace orvane::review
