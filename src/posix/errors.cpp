/*
 * Raises an errno value as std::system_error in the generic category, optionally with a context
 * string.
 */
#include "posix/errors.hpp"

#include <system_error>

namespace orvane::posix {

void throw_errno(int error) {
  throw std::system_error(error, std::generic_category());
}

void throw_errno(int error, const std::string& context) {
  throw std::system_error(error, std::generic_category(), context);
}

}  // namespace orvane::posix
