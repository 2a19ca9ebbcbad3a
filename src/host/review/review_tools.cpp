/*
 * Builds the two file skills once per review and hands each analysed file a ToolSession whose
 * runner looks up the called skill by name, runs it, counts the outcome in totals shared by every
 * session and returns the result cut for the model. session_for only copies the prepared skills,
 * declarations and limits into a new closure.
 */
#include "host/review/review_tools.hpp"

#include <algorithm>
#include <filesystem>

#include "skills/disk_tools.hpp"
#include "skills/skill_calls.hpp"
#include "skills/skill_schema.hpp"

namespace orvane::review {

ReviewTools::ReviewTools(const std::string& root, int max_calls, std::size_t max_result_bytes,
                         bool keep_transcript)
    : max_calls_(max_calls),
      max_result_bytes_(max_result_bytes),
      keep_transcript_(keep_transcript),
      totals_(std::make_shared<reports::ToolCallTotals>()) {
  // One sandbox rooted at the project root is shared by both skills, so reading and searching are
  // confined to the same tree.
  auto sandbox = std::make_shared<SandboxValidator>(std::vector<std::filesystem::path>{root});
  skills_ = {std::make_shared<ReadFileSkill>(SkillFields{.sandbox = sandbox}),
             std::make_shared<SearchFilesSkill>(SkillFields{.sandbox = sandbox})};
  for (const auto& skill : skills_) {
    declarations_.push_back({skill->name, skill->description, skill_input_schema(*skill)});
  }
}

ToolSession ReviewTools::session_for(const std::string& file_path) const {
  // The closure captures the skill list and the totals pointer by value, so it keeps them alive
  // itself; only file_path differs between sessions.
  FunctionRunner run = [skills = skills_, totals = totals_, limit = max_result_bytes_,
                        keep = keep_transcript_, file_path](const FunctionCall& call) {
    const auto skill = std::ranges::find_if(
        skills, [&](const auto& candidate) { return candidate->name == call.name; });
    SkillResult result;
    // A function name the model invents gets an error result instead of an exception, and is still
    // counted below as a call and as an error.
    if (skill == skills.end()) {
      result.status = SkillResultStatus::ERROR;
      result.error = "Unknown function: " + call.name;
    } else {
      result = run_skill(**skill, call.arguments);
    }
    ++totals->calls;
    if (result.status == SkillResultStatus::DENIED) ++totals->denied;
    if (result.status == SkillResultStatus::ERROR) ++totals->errors;
    if (keep) {
      // Arguments are dumped compactly with invalid UTF-8 replaced, so a malformed argument string
      // cannot make the dump throw.
      totals->transcript.push_back(
          {file_path, call.name,
           call.arguments.dump(-1, ' ', false, Json::error_handler_t::replace),
           status_name(result.status)});
    }
    return skill_result_for_model(result, limit);
  };
  return ToolSession{.functions = declarations_, .run = std::move(run), .max_calls = max_calls_};
}

}  // namespace orvane::review
