/*
 * Builds a skill's JSON Schema input object from its parameter descriptors, adding names to
 * "required" in declaration order.
 */
#include "skills/skill_schema.hpp"

namespace orvane {

Json skill_input_schema(const Skill& skill) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const SkillParameter& parameter : skill.parameters) {
    Json property = {{"type", parameter.param_type}, {"description", parameter.description}};
    // Optional fields are written only when the descriptor holds them, so an absent default or
    // enum leaves that key out.
    if (parameter.default_value) property["default"] = *parameter.default_value;
    if (parameter.enum_values) property["enum"] = *parameter.enum_values;
    properties[parameter.name] = std::move(property);
    if (parameter.required) required.push_back(parameter.name);
  }
  return {
      {"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

}  // namespace orvane
