// The system's text for a failed call, with its error number: "Permission denied (os error 13)".
#pragma once

#include <string>
#include <system_error>

namespace kavo::util {

std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

}  // namespace kavo::util
