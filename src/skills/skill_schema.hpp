#pragma once
// The arguments a skill accepts, as a JSON Schema object: what a model or a protocol client is
// shown so that it can call the skill.
//
// Built from the skill's parameter descriptors only: one property per parameter with its type,
// description, default and allowed values, and the required ones listed under "required".
// Parameters keep their declared order. Nothing is validated here.

#include "skills/base_skill.hpp"

namespace orvane {

// {"type": "object", "properties": {...}, "required": [...]} for `skill`.
Json skill_input_schema(const Skill& skill);

}  // namespace orvane
