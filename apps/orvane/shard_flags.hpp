#pragma once
// Which shard of a review this process runs: `--shard I/N` (from 1), else `--shards N` with the
// index Kubernetes Indexed Jobs set in JOB_COMPLETION_INDEX (from 0). Neither: the whole review.

#include <optional>
#include <string>

#include "host/review/shard_report.hpp"

namespace orvane::cli {

// `shard_text` is --shard's value (empty when not given), `shards` --shards' value,
// `completion_index` the environment's JOB_COMPLETION_INDEX (empty when unset). Throws
// UsageError for a malformed or out-of-range shard, --shard and --shards that disagree, or
// --shards without an index.
std::optional<review::ShardSpec> shard_from_flags(const std::string& shard_text,
                                                  std::optional<int> shards,
                                                  const std::string& completion_index);

}  // namespace orvane::cli
