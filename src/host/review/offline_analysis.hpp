#pragma once
// The analysis of one file when no model is used: what the agent finds before it asks the model.
//
// A blank or unreadable file goes through the agent itself (which answers both without the
// model); any other file gets its language, its imports (as the analyzer's scan read them, or
// read now for a file the scan did not read) and, for each import
// that does not resolve, the same "Import introuvable" inconsistency the agent writes, so the
// bug identifiers match those of a run with the model. An include the build likely generates
// (DependencyRecord::possibly_generated) is not missing and gives none. Objective, strengths, risks
// and suggestions stay empty. Suspends only while the agent runs.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "agents/vetting_agent.hpp"
#include "host/project_dependency_analyzer.hpp"

namespace orvane::review {

boost::asio::awaitable<FileAnalysis> offline_file_analysis(
    const VettingAgent& agent, const ProjectDependencyAnalyzer& analyzer, std::string file_path);

}  // namespace orvane::review
