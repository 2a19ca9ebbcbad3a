/*
 * Turns --shard, --shards and the Kubernetes completion index into one ShardSpec counted from 1,
 * or no spec for the whole review. An explicit --shard wins, and --shards must then agree with its
 * count; otherwise --shards takes its index from JOB_COMPLETION_INDEX, counted from 0.
 */
#include "shard_flags.hpp"

#include <charconv>

#include "review_command.hpp"

namespace orvane::cli {

std::optional<review::ShardSpec> shard_from_flags(const std::string& shard_text,
                                                  std::optional<int> shards,
                                                  const std::string& completion_index) {
  // Checked first, so --shards 0 is refused even beside a valid --shard.
  if (shards && *shards < 1) throw UsageError("--shards must be at least 1");
  if (!shard_text.empty()) {
    review::ShardSpec shard;
    try {
      shard = review::parse_shard(shard_text);
    } catch (const review::ShardError& error) {
      throw UsageError(error.what());
    }
    if (shards && *shards != shard.count)
      throw UsageError("--shard " + shard_text + " and --shards " + std::to_string(*shards) +
                       " disagree on the number of shards");
    return shard;
  }
  if (!shards) return std::nullopt;
  if (completion_index.empty())
    throw UsageError(
        "--shards needs --shard I/N or JOB_COMPLETION_INDEX (set by Kubernetes "
        "Indexed Jobs) to know which shard to run");
  int index = -1;
  const char* end = completion_index.data() + completion_index.size();
  const auto [stop, error] = std::from_chars(completion_index.data(), end, index);
  // from_chars must consume the whole text: "2x" stops early and is refused, as are "-1" and an
  // index equal to the shard count.
  if (error != std::errc() || stop != end || index < 0 || index >= *shards)
    throw UsageError("JOB_COMPLETION_INDEX='" + completion_index + "' is not a shard of " +
                     std::to_string(*shards) + " (expected 0 to " + std::to_string(*shards - 1) +
                     ")");
  // Moves from counting at 0 to counting at 1: index 2 with --shards 4 becomes shard 3 of 4.
  return review::ShardSpec{.index = index + 1, .count = *shards};
}

}  // namespace orvane::cli
