#pragma once
// Shards: one review spread over several processes or machines, each analysing the files of
// its shard, and merged afterwards into the report one run would give.
//
// A file belongs to the shard a SHA-256 of its path (relative to the root, with "/") names, so
// a file keeps its shard when other files come and go. Every shard scans the whole project, so
// its prompts carry the same import information as an unsharded run.
//
// A shard report holds a shard's analyses and what the merge checks and needs: the shard's
// number, the settings that shape the results (and their fingerprint), and the fingerprint of
// the project state (the selected files' paths and contents, the skipped files).
//
// Parsing functions are pure; project_fingerprint and read_shard_report block on the file
// system. Errors are ShardError, whose what() is one line meant for the user.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/reports/review_report.hpp"
#include "host/review/file_selection.hpp"
#include "host/review/review_options.hpp"
#include "models/analysis_records.hpp"
#include "models/json_values.hpp"

namespace orvane::review {

class ShardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kShardReportVersion = 1;

struct ShardSpec {
  int index = 1;  // from 1
  int count = 1;
  bool operator==(const ShardSpec&) const = default;
};

// "I/N" with 1 <= I <= N, as --shard takes it. Throws ShardError naming the text.
ShardSpec parse_shard(std::string_view text);

// The shard (from 1 to `count`) that holds the file at `path`.
int shard_of(std::string_view path, int count);

// The files of `files` that belong to `shard`, in their order.
std::vector<std::string> shard_files(const std::vector<std::string>& files, ShardSpec shard);

// The project state a review read: a SHA-256 over every selected file's path and content, and
// every skipped file's path and reason. Files are read relative to the working directory.
// Throws ShardError naming a file that cannot be read.
std::string project_fingerprint(const FileSelection& selection);

// The settings that shape a review's results (and the tool's version), as a JSON object; the
// settings fingerprint is a SHA-256 of its compact text.
Json shard_settings(const ReviewOptions& options, std::string_view tool_version);
std::string settings_fingerprint(const Json& settings);

// Lays the settings of shard_settings over `options` (the merge reviews with them). Throws
// ShardError when a value has the wrong type.
void apply_shard_settings(const Json& settings, ReviewOptions& options);

struct ShardReport {
  ShardSpec shard;
  std::string tool_version;
  Json settings;  // shard_settings(...)
  std::string settings_fingerprint;
  std::string project_fingerprint;
  std::vector<std::string> files;      // the shard's files, analysed or not
  std::vector<FileAnalysis> analyses;  // without their bugs (the merge finds them again)
  std::vector<reports::StructuredAnalysis> structured;
  std::vector<std::string> not_analysed;
  std::optional<std::string> stop_reason;
  reports::ModelUsage usage;  // without its estimated cost (the merge prices the sum)
  std::optional<reports::ToolCallTotals> tool_calls;
  double elapsed_seconds = 0.0;
};

// The report as JSON text, ending with a newline.
std::string shard_report_text(const ShardReport& report);

// Reads the shard report at `path`. Throws ShardError naming the path when the file cannot be
// read, is not a version-1 shard report, or its settings do not match their fingerprint.
ShardReport read_shard_report(const std::string& path);

}  // namespace orvane::review
