#pragma once
// PrReport: everything one pull-request review found, the one value every output format of
// `orvane pr` is written from. A plain value.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/pr/blast_radius.hpp"
#include "host/pr/change_set.hpp"
#include "host/pr/pr_merge.hpp"
#include "host/reports/review_report.hpp"
#include "models/review_forms.hpp"
#include "models/validation_error.hpp"

namespace orvane::pr {

// One model call's share of the change (with its one repeat when the answer did not validate).
struct PartOutcome {
  std::vector<std::string> files;
  std::size_t prompt_chars = 0;  // the first prompt's length in bytes
  int requests = 0;              // 1, or 2 when asked again
  bool succeeded = false;
  std::string error;                          // why it failed; empty when it succeeded
  std::vector<FieldError> validation_errors;  // of the last answer, when it did not validate
};

struct PrReport {
  std::string tool_name = "orvane";
  std::string tool_version;

  std::string base;
  std::string merge_base;
  ChangeScope scope = ChangeScope::all;
  std::vector<ChangedFile> files;
  std::vector<BlastEntry> blast;
  int max_impact_depth = 3;

  std::string provider;
  std::string model;
  bool model_analysis = false;  // false: offline, only the change and its reach
  std::size_t max_prompt_chars = 0;
  std::vector<PartOutcome> parts;

  // The parts' answers merged (absent when no part succeeded or no model was asked), with one
  // line check per issue.
  std::optional<PRAnalysisResultSchema> result;
  std::vector<LineCheck> line_checks;

  bool complete = true;
  std::string incomplete_reason;
  reports::ModelUsage usage;
  std::optional<reports::ToolCallTotals> tool_calls;  // present when the model was offered tools
  double elapsed_seconds = 0;
};

}  // namespace orvane::pr
