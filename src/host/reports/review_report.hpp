#pragma once
// ReviewReport: everything one review run found, in the form the report writers read.
//
// A plain value built by the review run and never changed by a writer. Paths are relative to
// the reviewed root and written with "/". Lists are in a stable order (analyses and skipped
// files by path, bugs in the registry's order) so that the same run always gives the same
// reports.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/analysis_records.hpp"
#include "services/ripple_tracker.hpp"

namespace orvane::reports {

// The settings that shape the results; never the key.
struct RunSettings {
  std::string provider;  // "gemini", "offline", ...
  std::string model;
  bool model_analysis = false;  // false: no model was called (offline review)
  bool deep = false;
  bool thinking = false;
  bool code_generation = false;
  int jobs = 0;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::uint64_t max_file_size = 0;
  std::string fail_on = "none";
};

struct TokenCounts {
  std::int64_t prompt = 0;
  std::int64_t cached = 0;
  std::int64_t candidates = 0;
  std::int64_t thoughts = 0;
  std::int64_t tool_use_prompt = 0;
  std::int64_t total = 0;
  // Answers whose counts were estimated because the server reported none.
  std::int64_t estimated_answers = 0;
};

struct ModelUsage {
  std::int64_t calls = 0;     // model calls made by the run (each may take several attempts)
  std::int64_t attempts = 0;  // requests sent, retries included
  std::int64_t failed_calls = 0;
  TokenCounts tokens;
  std::int64_t cache_hits = 0;    // calls answered from the answer cache (not in `calls`)
  std::int64_t saved_tokens = 0;  // what those answers cost when they were paid for
  // US dollars for `tokens` at the model's price; none when no price is known for the model.
  std::optional<double> estimated_cost;
};

struct SkippedFile {
  std::string path;
  std::string reason;  // e.g. "too-large", "binary", "no-language", "excluded", "ignored"
  bool operator==(const SkippedFile&) const = default;
};

// The structured (deep) analysis of one file, when the run asked for it: the answer as JSON.
struct StructuredAnalysis {
  std::string file_path;
  std::string json;  // the FileAnalysisResult record written as JSON text
};

struct ProjectStructure {
  std::vector<std::vector<std::string>> levels;  // dependency levels, files sorted in each
  std::vector<std::vector<std::string>> cycles;  // import cycles, each as its files
  struct Dependents {
    std::string path;
    std::size_t dependents = 0;  // files importing it, directly or not
  };
  std::vector<Dependents> most_depended_on;  // most first, then by path
};

// A bug that is reported but does not count against --fail-on.
struct Suppression {
  std::string source;   // "baseline" or "inline"
  std::string reason;   // the inline comment's reason; may be empty
  int line_number = 0;  // the inline comment's line in the bug's file (from 1); 0 for a baseline
};

// The model's tool calls during a review with tools (read and search only).
struct ToolCallEntry {
  std::string file;       // the file under analysis ("part N" of a pull-request change)
  std::string function;   // as the model named it
  std::string arguments;  // the model's arguments, as JSON text
  std::string status;     // "SUCCESS", "ERROR" or "DENIED"
};
struct ToolCallTotals {
  std::size_t calls = 0;  // calls run
  std::size_t denied = 0;
  std::size_t errors = 0;
  std::vector<ToolCallEntry> transcript;  // every call in order; kept only when verbose
};

struct ReviewReport {
  std::string tool_name = "orvane";
  std::string tool_version;
  std::string tool_information_uri;  // the tool's home page (SARIF informationUri); may be empty
  RunSettings settings;
  bool complete = true;
  std::string incomplete_reason;  // empty when complete
  double elapsed_seconds = 0.0;   // the one field that changes from run to run
  std::size_t files_selected = 0;
  std::vector<FileAnalysis> analyses;          // by file_path
  std::vector<StructuredAnalysis> structured;  // by file_path; only with deep analysis
  std::vector<BugPtr> bugs;                    // the tracker's registry order
  ImpactReport impact;                         // the five severities, in order
  std::vector<SkippedFile> skipped;            // by path
  std::vector<std::string> not_analysed;  // selected but left unanalysed by a stopped run; by path
  std::map<std::string, Suppression> suppressed;  // by bug identifier
  ModelUsage usage;
  ProjectStructure structure;
  std::optional<ToolCallTotals> tool_calls;  // present when the model was offered tools
};

}  // namespace orvane::reports
