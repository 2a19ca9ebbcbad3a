#pragma once
// ScannedDependencies: the import graph as a review run's agent sees it. A file the run's scan
// read gets the import records the scan found for it, instead of having its imports scanned and
// resolved a second time (the run reviews one snapshot of the project, as its offline analysis
// does); any other file is scanned by the analyzer. The rest is the analyzer's.
//
// REQUIRES: the analyzer's scan_project() has run before the first call. Same thread-safety as
// the analyzer, which it shares.

#include <memory>

#include "host/project_dependency_analyzer.hpp"
#include "services/dependency_analyzer.hpp"

namespace orvane::review {

class ScannedDependencies final : public DependencyAnalyzer {
 public:
  explicit ScannedDependencies(std::shared_ptr<const ProjectDependencyAnalyzer> analyzer);

  std::vector<DependencyRecord> extract_dependencies(const std::string& file_path,
                                                     const std::string& content,
                                                     const std::string& language) const override;
  DependentsByDepth get_dependents(const std::string& file_path, int max_depth) const override;
  DependentsByDepth get_dependents_through(const std::string& file_path, int max_depth,
                                           DependentEdges edges) const override;

 private:
  std::shared_ptr<const ProjectDependencyAnalyzer> analyzer_;
};

}  // namespace orvane::review
