/*
 * Runs a skill for an outside caller and turns the outcome into the JSON object a model receives.
 * run_skill catches any std::exception that execute_now lets through and returns it as an ERROR
 * result carrying the exception's message. skill_result_for_model then builds the reply from
 * status_name and the result, cutting an overlong output at a character boundary.
 */
#include "skills/skill_calls.hpp"

#include <exception>
#include <string>

namespace orvane {

SkillResult run_skill(const Skill& skill, const Json& arguments) {
  try {
    return skill.execute_now(arguments);
  } catch (const std::exception& error) {
    SkillResult result;
    result.status = SkillResultStatus::ERROR;
    result.error = error.what();
    return result;
  }
}

const char* status_name(SkillResultStatus status) {
  switch (status) {
    case SkillResultStatus::SUCCESS:
      return "SUCCESS";
    case SkillResultStatus::ERROR:
      return "ERROR";
    case SkillResultStatus::DENIED:
      return "DENIED";
  }
  // Reached only for a value outside the three enumerators, which falls back to "ERROR" instead of
  // returning null.
  return "ERROR";
}

Json skill_result_for_model(const SkillResult& result, std::size_t max_output_bytes) {
  Json response = {{"status", status_name(result.status)}};
  if (result.status != SkillResultStatus::SUCCESS) {
    response["error"] = result.error;
    return response;
  }
  if (result.output.size() <= max_output_bytes) {
    response["output"] = result.output;
  } else {
    // Here output.size() > cut, so output[cut] is in range. For example, with "aé" (bytes 61 C3
    // A9) and a limit of 2, output[2] = A9 is a continuation byte, so cut moves back to 1 and the
    // reply is "a" followed by "[output cut at 1 of 3 bytes]".
    std::size_t cut = max_output_bytes;
    // Never split a UTF-8 sequence: back off over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(result.output[cut]) & 0xC0) == 0x80) --cut;
    response["output"] = result.output.substr(0, cut) + "\n[output cut at " + std::to_string(cut) +
                         " of " + std::to_string(result.output.size()) + " bytes]";
    response["truncated"] = true;
  }
  response["data"] = result.data;
  return response;
}

}  // namespace orvane
