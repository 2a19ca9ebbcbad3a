#pragma once
// ReviewTools: the file skills a model may call while it analyses a file (`--tools`).
//
// Only read_file and search_files are offered, never write_file, each confined to the project
// root by one sandbox. A call the sandbox refuses goes back to the model as the refusal; a
// result's output is cut to `max_result_bytes` with a note. Every call run is counted for the
// report (calls, denied, errors), and listed in the transcript when asked.
//
// The runners of the sessions handed out share the totals with this object; they run on the
// review's one thread, like the rest of the run, and the object must outlive them.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/providers/function_calling.hpp"
#include "host/reports/review_report.hpp"
#include "skills/base_skill.hpp"

namespace orvane::review {

inline constexpr std::size_t kToolResultBytes = 32 * 1024;

class ReviewTools {
 public:
  // Throws std::filesystem::filesystem_error when `root` cannot be opened.
  ReviewTools(const std::string& root, int max_calls, std::size_t max_result_bytes,
              bool keep_transcript);

  // The functions and the call limit for the analysis of `file_path`.
  ToolSession session_for(const std::string& file_path) const;

  const reports::ToolCallTotals& totals() const { return *totals_; }

 private:
  std::vector<std::shared_ptr<const Skill>> skills_;
  std::vector<FunctionDeclaration> declarations_;
  int max_calls_;
  std::size_t max_result_bytes_;
  bool keep_transcript_;
  std::shared_ptr<reports::ToolCallTotals> totals_;
};

}  // namespace orvane::review
