/*
 * Formats an errno value through the system category; the error_code overload adds the number only
 * for the system and generic categories.
 */
#include "util/os_error.hpp"

namespace kavo::util {

std::string os_error_text(int err) {
  return std::error_code(err, std::system_category()).message() + " (os error " + std::to_string(err) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace kavo::util
