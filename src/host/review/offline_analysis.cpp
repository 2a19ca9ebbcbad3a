/*
 * Builds a FileAnalysis for one file from its imports alone. Dependencies come from the analyzer's
 * scan when it read a non-blank file, otherwise from reading the file now; a blank or unreadable
 * file is handed to agent.analyze_file, whose result is returned as is. Each import that did not
 * resolve and is not marked possibly generated adds a missing-import inconsistency.
 */
#include "host/review/offline_analysis.hpp"

#include <exception>
#include <optional>

#include "agents/analysis_prompts.hpp"
#include "text/read_text.hpp"
#include "text/unicode.hpp"

namespace orvane::review {

boost::asio::awaitable<FileAnalysis> offline_file_analysis(
    const VettingAgent& agent, const ProjectDependencyAnalyzer& analyzer, std::string file_path) {
  FileAnalysis record;
  if (const ScannedFile* scanned = analyzer.scanned_file(file_path);
      scanned != nullptr && !scanned->blank) {
    record.dependencies = scanned->dependencies;
  } else {
    std::optional<std::string> content;
    try {
      content = text::read_source_text_file(file_path, text::InvalidUtf8::drop);
    } catch (const std::exception&) {
      // The agent reads it again and makes the failure record with the same message.
    }
    if (!content || text::is_blank(*content)) co_return co_await agent.analyze_file(file_path);
    record.dependencies = analyzer.extract_dependencies(file_path, *content,
                                                        VettingAgent::detect_language(file_path));
  }
  record.file_path = file_path;
  record.language = VettingAgent::detect_language(file_path);
  record.success = true;
  for (const DependencyRecord& dependency : record.dependencies) {
    // Found means both existing and having a resolved path; lacking either counts as missing.
    if (dependency.exists && !dependency.resolved_path.empty()) continue;
    if (dependency.possibly_generated) continue;  // made by the build, not missing
    record.inconsistencies.push_back(analysis_prompts::missing_import_inconsistency(
        dependency.import_path, dependency.line_number));
  }
  co_return record;
}

}  // namespace orvane::review
