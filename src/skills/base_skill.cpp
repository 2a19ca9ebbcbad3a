/*
 * Implements the Skill base: the constructor lays given fields over defaults and ends with a
 * validator, arguments are checked for shape and required names, and the coroutine entry delegates
 * to the synchronous body.
 */
#include "skills/base_skill.hpp"

#include <stdexcept>
#include <utility>

namespace orvane {

Skill::Skill(Defaults defaults, SkillFields fields)
    : name(fields.name ? std::move(*fields.name) : std::move(defaults.name)),
      description(fields.description ? std::move(*fields.description)
                                     : std::move(defaults.description)),
      parameters(fields.parameters ? std::move(*fields.parameters)
                                   : std::move(defaults.parameters)),
      requires_confirmation(fields.requires_confirmation.value_or(defaults.requires_confirmation)),
      sandbox_(std::move(fields.sandbox)) {
  // Each construction without a sandbox makes a new validator; copies of the skill share it
  // through the shared_ptr.
  if (!sandbox_) sandbox_ = std::make_shared<SandboxValidator>();
}

void Skill::replace_sandbox(std::shared_ptr<SandboxValidator> sandbox) {
  if (!sandbox) {
    throw std::invalid_argument("sandbox: a validator is required (remove_sandbox removes it)");
  }
  sandbox_ = std::move(sandbox);
}

void Skill::remove_sandbox() {
  sandbox_.reset();
}

std::string Skill::validate_arguments(const Json& arguments) const {
  if (!arguments.is_object()) return "Arguments must be an object";
  // The first missing required descriptor in order is reported: {} against a required "path" gives
  // "Missing required parameter: path"; extra keys pass.
  for (const auto& parameter : parameters) {
    if (parameter.required && !arguments.contains(parameter.name)) {
      return "Missing required parameter: " + parameter.name;
    }
  }
  return {};
}

boost::asio::awaitable<SkillResult> Skill::execute(Json arguments) const {
  co_return execute_now(arguments);
}

}  // namespace orvane
