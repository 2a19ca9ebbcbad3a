#pragma once
// The shape of a project's import graph for the report: its dependency levels, its import
// cycles and the files most imported.
//
// Pure. `dependencies` is the analyzer's map (each scanned file with the files it imports).
// Levels come from the scheduler, from the files others build on up to the files nothing
// imports (files on a cycle, and what they import, share the first level); each level and each
// cycle is sorted, cycles are sorted by their first file. A cycle is a set of files that
// all reach each other through imports (a file importing itself is a cycle of one).
// `most_depended_on` counts the files importing a file directly, most first, ties by path,
// at most `top` entries and only files someone imports.

#include <cstddef>

#include "core/wave_planner.hpp"
#include "host/reports/review_report.hpp"

namespace orvane::review {

reports::ProjectStructure project_structure(const wave_planner::DependenciesMap& dependencies,
                                            std::size_t top = 20);

// The import cycles alone (see above).
std::vector<std::vector<std::string>> import_cycles(
    const wave_planner::DependenciesMap& dependencies);

}  // namespace orvane::review
