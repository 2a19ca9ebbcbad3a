#pragma once
// `orvane merge SHARD...`: the reports of a review made in shards (`orvane review --shard I/N`),
// exactly as one run would have written them. The shards must come from one project state and
// one set of settings and cover every shard once; the project (the current directory, or
// --project) must be in that state, since the merge scans its imports again for the impact.
// Usage errors (bad shard files, shards that do not fit) throw UsageError before anything is
// written.

#include <CLI/CLI.hpp>
#include <memory>

namespace orvane::cli {

struct MergeFlags;

// Registers `merge` and its flags on `app`; the returned value is filled by app.parse().
std::shared_ptr<MergeFlags> add_merge_command(CLI::App& app);

// Merges the shard reports the flags name and returns the exit code.
int run_merge_command(const MergeFlags& flags);

}  // namespace orvane::cli
