// Uses two of the libraries through their installed headers: plans a three-file project into
// batches (core) and lower-cases each path with Unicode rules (text, which brings ICU along).
#include <iostream>

#include "core/wave_planner.hpp"
#include "text/unicode.hpp"

int main() {
  const orvane::wave_planner::FileList files{"Log.hpp", "App.cpp", "Ütil.hpp"};
  const orvane::wave_planner::DependenciesMap dependencies{{"App.cpp", {"Ütil.hpp", "Log.hpp"}},
                                                           {"Ütil.hpp", {"Log.hpp"}}};
  for (const auto& batch :
       orvane::wave_planner::get_parallelizable_batches(files, dependencies, 2)) {
    for (const auto& file : batch) std::cout << orvane::text::to_lower(file) << ' ';
    std::cout << '\n';
  }
}
