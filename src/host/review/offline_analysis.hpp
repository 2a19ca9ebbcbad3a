#pragma once
// The analysis of one file when no model is used: what the agent finds before it asks the model.
//
// A blank or unreadable file goes through the agent itself (which answers both without the
// model); any other file gets its language, its imports from `analyzer` and, for each import
// that does not resolve, the same "Import introuvable" inconsistency the agent writes, so the
// bug identifiers match those of a run with the model. Objective, strengths, risks and
// suggestions stay empty. Suspends only while the agent runs.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "agents/vetting_agent.hpp"
#include "services/dependency_analyzer.hpp"

namespace orvane::review {

boost::asio::awaitable<FileAnalysis> offline_file_analysis(const VettingAgent& agent,
                                                           const DependencyAnalyzer& analyzer,
                                                           std::string file_path);

}  // namespace orvane::review
