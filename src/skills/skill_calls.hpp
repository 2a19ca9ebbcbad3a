#pragma once
// Running a skill for a caller outside the program (a model, a protocol client), whose
// arguments may be anything.
//
// run_skill turns every failure the skill lets through (an argument of the wrong kind, a file
// system error) into an ERROR result, so such a caller always gets an outcome it can read and
// correct, never an exception. skill_result_for_model writes an outcome as the JSON object a
// model is sent back, with the output cut to a size limit and a note saying so.

#include <cstddef>

#include "skills/base_skill.hpp"

namespace orvane {

// The skill's result for `arguments`; never throws for what `arguments` holds.
SkillResult run_skill(const Skill& skill, const Json& arguments);

// {"status": "SUCCESS", "output": ..., "data": ...} or {"status": "ERROR"|"DENIED", "error": ...}.
// An output longer than `max_output_bytes` is cut at a character boundary and followed by a
// note giving the full size, and "truncated": true is added.
Json skill_result_for_model(const SkillResult& result, std::size_t max_output_bytes);

// "SUCCESS", "ERROR" or "DENIED".
const char* status_name(SkillResultStatus status);

}  // namespace orvane
