/*
 * Provides helpers shared by the file skills: building failure results, reading arguments from a
 * JSON object, testing whether a path exists, and mapping a caught exception to an outcome.
 * failure_of_current_exception rethrows the exception in flight and sorts it by type, so it works
 * only while a catch block is active.
 */
#include "skills/skill_support.hpp"

#include <cerrno>
#include <stdexcept>

#include "posix/errors.hpp"
#include "skills/sandbox_validator.hpp"

namespace orvane::skill_support {

SkillResult failure(SkillResultStatus status, std::string error) {
  SkillResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

std::string text_argument(const Json& arguments, const std::string& key) {
  const Json& value = arguments.at(key);
  if (!value.is_string()) {
    throw std::invalid_argument(key + ": expected a string, got " + kind_name(value));
  }
  return value.get<std::string>();
}

Json argument_or(const Json& arguments, const std::string& key, Json fallback) {
  const auto found = arguments.find(key);
  return found == arguments.end() ? std::move(fallback) : *found;
}

std::optional<struct stat> stat_target(const std::string& path_text) {
  // A NUL would cut the C string short and make stat test a different, shorter path, so such a
  // text counts as missing.
  if (path_text.find('\0') != std::string::npos) return std::nullopt;
  // An empty text names the working directory, as "." does.
  const char* const name = path_text.empty() ? "." : path_text.c_str();
  struct stat info {};
  if (::stat(name, &info) == 0) return info;
  // These errors mean nothing resolves at the path. Any other errno, such as EACCES on a parent,
  // is thrown with the path text attached.
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EBADF) return std::nullopt;
  posix::throw_errno(errno, path_text);
}

bool is_permission_error(const std::error_code& code) {
  return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

SkillResult failure_of_current_exception(std::string_view error_prefix,
                                         const std::string& path_text) {
  try {
    // The handlers are tried in order, so a PathDenied is matched before the broader
    // std::system_error and std::exception handlers.
    throw;
  } catch (const PathDenied& refusal) {
    return failure(SkillResultStatus::DENIED, refusal.what());
  } catch (const std::system_error& error) {
    if (is_permission_error(error.code())) {
      return failure(SkillResultStatus::DENIED, "Permission denied: " + path_text);
    }
    return failure(SkillResultStatus::ERROR, std::string(error_prefix) + error.code().message());
  } catch (const std::exception& error) {
    return failure(SkillResultStatus::ERROR, std::string(error_prefix) + error.what());
  }
}

const SandboxValidator& access_for(const std::shared_ptr<SandboxValidator>& sandbox,
                                   std::optional<SandboxValidator>& storage) {
  if (sandbox) return *sandbox;
  // The unrestricted validator lives in the caller's `storage`, so the returned reference stays
  // valid only as long as that optional does.
  return storage.emplace(SandboxValidator::unrestricted());
}

std::string kind_name(const Json& value) {
  return value.type_name();
}

}  // namespace orvane::skill_support
