/*
 * Checks shard reports against each other and against the working directory, then folds them into
 * one review report. check_shards compares every shard with the first for count, settings
 * fingerprint and project fingerprint, then requires each index from 1 to count exactly once.
 * check_project recomputes the project fingerprint and each shard's file list from the local
 * selection. merge_shards concatenates the shards in index order, sums usage and tool-call counts,
 * takes the longest elapsed time, rescans the import graph locally and hands everything to
 * add_findings.
 */
#include "host/review/shard_merge.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "host/model_gateway/price_table.hpp"
#include "host/project_dependency_analyzer.hpp"
#include "host/review/project_structure.hpp"
#include "host/review/review_findings.hpp"
#include "host/review/review_run.hpp"

namespace orvane::review {
namespace {

// Formats as "index/count", e.g. "2/4".
std::string shard_name(const ShardReport& shard) {
  return std::to_string(shard.shard.index) + "/" + std::to_string(shard.shard.count);
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  // The separator goes only between items: {"a","b","c"} gives "a, b, c", and an empty list gives
  // "".
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The keys whose values differ between two settings objects.
std::vector<std::string> differing_settings(const Json& a, const Json& b) {
  // Keys from both objects go into an ordered set, so the result is sorted and also lists a key
  // present on one side only.
  std::set<std::string> keys;
  for (const auto& [key, value] : a.items()) keys.insert(key);
  for (const auto& [key, value] : b.items()) keys.insert(key);
  std::vector<std::string> differing;
  for (const std::string& key : keys) {
    if (!a.contains(key) || !b.contains(key) || a.at(key) != b.at(key)) differing.push_back(key);
  }
  return differing;
}

}  // namespace

void check_shards(const std::vector<ShardReport>& shards, const std::vector<std::string>& paths) {
  if (shards.empty()) throw ShardError("no shard report given");
  const ShardReport& first = shards.front();
  // Matching every shard against the first is enough: since equality is transitive, all shards
  // then agree with each other.
  for (std::size_t i = 1; i < shards.size(); ++i) {
    const ShardReport& shard = shards[i];
    if (shard.shard.count != first.shard.count)
      throw ShardError("'" + paths[i] + "' is shard " + shard_name(shard) + " but '" + paths[0] +
                       "' is shard " + shard_name(first) + ": the shard counts differ");
    if (shard.settings_fingerprint != first.settings_fingerprint)
      throw ShardError("'" + paths[i] + "' and '" + paths[0] +
                       "' were made with different settings (" +
                       joined(differing_settings(shard.settings, first.settings)) + ")");
    if (shard.project_fingerprint != first.project_fingerprint)
      throw ShardError("'" + paths[i] + "' and '" + paths[0] +
                       "' reviewed different states of the project");
  }
  // Grouping by index lets a duplicate name every file that claimed it; with count 3 and indexes
  // 1, 1, 3 the duplicate 1 is reported before the missing 2.
  std::map<int, std::vector<std::string>> paths_by_index;
  for (std::size_t i = 0; i < shards.size(); ++i)
    paths_by_index[shards[i].shard.index].push_back(paths[i]);
  for (const auto& [index, given] : paths_by_index) {
    if (given.size() > 1)
      throw ShardError("shard " + std::to_string(index) + "/" + std::to_string(first.shard.count) +
                       " is given more than once (" + joined(given) + ")");
  }
  std::vector<std::string> missing;
  // Indexes run from 1 to count: with count 4 and shards 1 and 3 given, the message reads "shards
  // 2, 4 of 4 missing".
  for (int index = 1; index <= first.shard.count; ++index) {
    if (!paths_by_index.contains(index)) missing.push_back(std::to_string(index));
  }
  if (!missing.empty())
    throw ShardError((missing.size() == 1 ? "shard " : "shards ") + joined(missing) + " of " +
                     std::to_string(first.shard.count) + " missing");
}

void check_project(const std::vector<ShardReport>& shards, const std::vector<std::string>& paths,
                   const FileSelection& selection) {
  // Hashing reads every selected file, so an unreadable file ends the check with a ShardError.
  const std::string fingerprint = project_fingerprint(selection);
  for (std::size_t i = 0; i < shards.size(); ++i) {
    const ShardReport& shard = shards[i];
    if (shard.project_fingerprint != fingerprint)
      throw ShardError("the project here differs from the one '" + paths[i] +
                       "' reviewed (files added, removed or changed since)");
    // The stored list must equal the hash partition of the local selection exactly, order
    // included, since vectors compare element by element.
    if (shard.files != shard_files(selection.files, shard.shard))
      throw ShardError("'" + paths[i] + "' does not hold the files of shard " + shard_name(shard));
    // Beyond the right file list, every analysis and every not-analysed entry must name one of the
    // shard's own files; the set makes each lookup logarithmic.
    const std::set<std::string> own(shard.files.begin(), shard.files.end());
    const auto foreign = [&](const std::string& path) { return !own.contains(path); };
    if (std::any_of(shard.analyses.begin(), shard.analyses.end(),
                    [&](const FileAnalysis& analysis) { return foreign(analysis.file_path); }) ||
        std::any_of(shard.not_analysed.begin(), shard.not_analysed.end(), foreign))
      throw ShardError("'" + paths[i] + "' holds files of another shard");
  }
}

reports::ReviewReport merge_shards(std::vector<ShardReport> shards, const FileSelection& selection,
                                   const ReviewOptions& options, const std::string& tool_version) {
  // Sorting by index makes the merged order, the kept stop reason and the transcript the same
  // whatever order the shard files were given in.
  std::sort(shards.begin(), shards.end(),
            [](const auto& a, const auto& b) { return a.shard.index < b.shard.index; });
  reports::ReviewReport report;
  report.tool_version = tool_version;
  report.settings = report_settings(options);
  report.files_selected = selection.files.size();
  report.skipped = selection.skipped;
  std::sort(report.skipped.begin(), report.skipped.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });

  // Shard reports carry no import graph, so it is rebuilt by scanning the working directory, which
  // check_project ties to the state the shards reviewed.
  auto analyzer = std::make_shared<ProjectDependencyAnalyzer>(dependency_options(options));
  analyzer->scan_project();
  report.structure = project_structure(analyzer->dependencies_map());

  FinishedAnalyses finished;
  TokenUsage tokens;
  for (ShardReport& shard : shards) {
    std::move(shard.analyses.begin(), shard.analyses.end(), std::back_inserter(finished.analyses));
    std::move(shard.structured.begin(), shard.structured.end(),
              std::back_inserter(finished.structured));
    std::move(shard.not_analysed.begin(), shard.not_analysed.end(),
              std::back_inserter(finished.not_analysed));
    // Shards are sorted, so the stop reason kept is that of the lowest-index shard that has one.
    if (shard.stop_reason && !finished.stop_reason) finished.stop_reason = shard.stop_reason;

    reports::ModelUsage& usage = report.usage;
    usage.calls += shard.usage.calls;
    usage.attempts += shard.usage.attempts;
    usage.failed_calls += shard.usage.failed_calls;
    usage.cache_hits += shard.usage.cache_hits;
    usage.saved_tokens += shard.usage.saved_tokens;
    // Tokens are summed in the gateway's TokenUsage so the cost below is computed on the totals;
    // they are copied into the report's form afterwards.
    tokens += TokenUsage{.prompt = shard.usage.tokens.prompt,
                         .cached = shard.usage.tokens.cached,
                         .candidates = shard.usage.tokens.candidates,
                         .thoughts = shard.usage.tokens.thoughts,
                         .tool_use_prompt = shard.usage.tokens.tool_use_prompt,
                         .total = shard.usage.tokens.total,
                         .estimated_answers = shard.usage.tokens.estimated_answers};
    if (shard.tool_calls) {
      if (!report.tool_calls) report.tool_calls.emplace();
      report.tool_calls->calls += shard.tool_calls->calls;
      report.tool_calls->denied += shard.tool_calls->denied;
      report.tool_calls->errors += shard.tool_calls->errors;
      std::move(shard.tool_calls->transcript.begin(), shard.tool_calls->transcript.end(),
                std::back_inserter(report.tool_calls->transcript));
    }
    // The shards ran side by side: the review took as long as the slowest.
    report.elapsed_seconds = std::max(report.elapsed_seconds, shard.elapsed_seconds);
  }
  report.usage.tokens = {.prompt = tokens.prompt,
                         .cached = tokens.cached,
                         .candidates = tokens.candidates,
                         .thoughts = tokens.thoughts,
                         .tool_use_prompt = tokens.tool_use_prompt,
                         .total = tokens.total,
                         .estimated_answers = tokens.estimated_answers};
  // Offline runs call no model and get no cost; otherwise the cost stays unset when no price is
  // known for the model.
  if (options.provider != "offline") {
    if (const auto price = model_price(options))
      report.usage.estimated_cost = model_gateway::estimated_cost(tokens, *price);
  }
  // The analyzer is handed over only after it built the structure above, which no longer needs it.
  add_findings(report, std::move(finished), std::move(analyzer), options);
  return report;
}

}  // namespace orvane::review
