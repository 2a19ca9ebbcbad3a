#pragma once
// Merging shard reports into the report one unsharded run would give.
//
// check_shards refuses shard reports that do not belong together: different shard counts,
// settings or project states, a shard given twice or missing. merge_shards then scans the
// project (the working directory, which must be the project's root, in the state the shards
// reviewed) for the import graph and finds the bugs and their impact over all the analyses.
//
// Errors are ShardError (shard_report.hpp), one line naming the shard files concerned.
// merge_shards blocks on the file system.

#include <string>
#include <vector>

#include "host/reports/review_report.hpp"
#include "host/review/file_selection.hpp"
#include "host/review/review_options.hpp"
#include "host/review/shard_report.hpp"

namespace orvane::review {

// `paths[i]` is where `shards[i]` was read from (for the messages). Throws ShardError.
void check_shards(const std::vector<ShardReport>& shards, const std::vector<std::string>& paths);

// Checks that `selection` (made in the working directory with the shards' settings) is the
// project state the shards reviewed and that each shard holds exactly its files. Throws
// ShardError.
void check_project(const std::vector<ShardReport>& shards, const std::vector<std::string>& paths,
                   const FileSelection& selection);

// The merged report. `options` holds the shards' settings (apply_shard_settings) and the
// merge's own --fail-on; `shards` have passed check_shards and check_project.
reports::ReviewReport merge_shards(std::vector<ShardReport> shards, const FileSelection& selection,
                                   const ReviewOptions& options, const std::string& tool_version);

}  // namespace orvane::review
