/*
 * Tests import_cycles and project_structure over a DependenciesMap, which lists each file with the
 * files it imports. Each cycle comes back once with its files sorted, and the list of cycles is
 * sorted by first file. Imports naming files outside the map are ignored. project_structure also
 * groups files into levels, each level after the ones it imports, and ranks the most imported
 * files.
 */
#include "host/review/project_structure.hpp"

#include <gtest/gtest.h>

namespace orvane::review {
namespace {

using Cycles = std::vector<std::vector<std::string>>;

// In the loop of three, t leads into the loop and leaf leads out of it, yet neither is on it, so
// only x, y and z form the cycle.
TEST(ImportCyclesTest, FindsEveryCycleOnceWithItsFilesSorted) {
  const struct {
    const char* name;
    wave_planner::DependenciesMap graph;
    Cycles cycles;
  } cases[] = {
      {"no cycle", {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, {}},
      {"a file importing itself", {{"a", {"a"}}, {"b", {"a"}}}, {{"a"}}},
      {"two files", {{"b", {"a"}}, {"a", {"b"}}}, {{"a", "b"}}},
      {"a loop of three with a tail in and out",
       {{"t", {"x"}}, {"x", {"y"}}, {"y", {"z"}}, {"z", {"x", "leaf"}}, {"leaf", {}}},
       {{"x", "y", "z"}}},
      {"two separate loops, sorted by first file",
       {{"q", {"r"}}, {"r", {"q"}}, {"b", {"c"}}, {"c", {"b"}}},
       {{"b", "c"}, {"q", "r"}}},
      {"an import of a file outside the map", {{"a", {"lib/outside.h"}}}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(import_cycles(test.graph), test.cycles);
  }
}

// Two hundred thousand files each import the next, and the last imports the first, so there is one
// cycle holding every file. The search must finish at that depth without exhausting the stack.
TEST(ImportCyclesTest, ALongChainDoesNotExhaustTheStack) {
  wave_planner::DependenciesMap chain;
  constexpr int kLength = 200000;
  const auto name = [](int i) { return std::to_string(i) + ".h"; };
  for (int i = 0; i < kLength; ++i)
    chain.emplace_back(name(i), std::vector<std::string>{name(i + 1)});
  // The loop's last entry first imports name(kLength), a file outside the map. Replacing that
  // import with name(0) closes the loop.
  chain.back().second = {name(0)};  // closes the loop
  const auto cycles = import_cycles(chain);
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].size(), static_cast<std::size_t>(kLength));
}

TEST(ProjectStructureTest, LevelsAndTheMostImportedFiles) {
  const wave_planner::DependenciesMap graph = {{"app.py", {"util.py", "db.py"}},
                                               {"db.py", {"util.py"}},
                                               {"util.py", {}},
                                               {"cli.py", {"db.py", "util.py"}},
                                               {"self.py", {"self.py"}}};
  // Trace of the levels: util.py imports nothing and self.py imports only itself, so both are at
  // level 0, and the self-import does not hold self.py back. db.py needs util.py, so it is at
  // level 1. app.py and cli.py need db.py, so they are at level 2. For the ranking, util.py is
  // imported by app, db and cli (3) and db.py by app and cli (2); the list holds two entries,
  // matching the argument 2.
  const auto structure = project_structure(graph, 2);
  EXPECT_EQ(structure.levels, (std::vector<std::vector<std::string>>{
                                  {"self.py", "util.py"}, {"db.py"}, {"app.py", "cli.py"}}));
  EXPECT_EQ(structure.cycles, (Cycles{{"self.py"}}));
  ASSERT_EQ(structure.most_depended_on.size(), 2u);
  EXPECT_EQ(structure.most_depended_on[0].path, "util.py");
  EXPECT_EQ(structure.most_depended_on[0].dependents, 3u);
  EXPECT_EQ(structure.most_depended_on[1].path, "db.py");
  EXPECT_EQ(structure.most_depended_on[1].dependents, 2u);
}

}  // namespace
}  // namespace orvane::review
