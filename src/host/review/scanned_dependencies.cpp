/*
 * Adapts the shared ProjectDependencyAnalyzer to the DependencyAnalyzer interface. Import
 * extraction is answered from the scan's stored records when the file was scanned, and both
 * dependents queries pass straight through.
 */
#include "host/review/scanned_dependencies.hpp"

namespace orvane::review {

ScannedDependencies::ScannedDependencies(std::shared_ptr<const ProjectDependencyAnalyzer> analyzer)
    : analyzer_(std::move(analyzer)) {}

std::vector<DependencyRecord> ScannedDependencies::extract_dependencies(
    const std::string& file_path, const std::string& content, const std::string& language) const {
  // A scanned file's stored records win even when `content` differs from what the scan read; only
  // unscanned files are parsed from the given content.
  if (const ScannedFile* scanned = analyzer_->scanned_file(file_path)) return scanned->dependencies;
  return analyzer_->extract_dependencies(file_path, content, language);
}

DependentsByDepth ScannedDependencies::get_dependents(const std::string& file_path,
                                                      int max_depth) const {
  return analyzer_->get_dependents(file_path, max_depth);
}

DependentsByDepth ScannedDependencies::get_dependents_through(const std::string& file_path,
                                                              int max_depth,
                                                              DependentEdges edges) const {
  return analyzer_->get_dependents_through(file_path, max_depth, edges);
}

}  // namespace orvane::review
