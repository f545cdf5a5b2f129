/*
 * Answers permission questions from the grant table and words the refusals. A page's command first
 * goes through component_operation_name: a result is the operation name that grant_allows looks
 * up, while nullopt means the command names no component operation. The functions only read the
 * table passed in and compare labels exactly.
 */
#include "platform/shell/grants.hpp"

#include <algorithm>

namespace kavo::platform::shell {

namespace {

using namespace std::string_view_literals;

bool is_name_part(std::string_view part) {
  return !part.empty() && std::ranges::all_of(part, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

bool grant_allows(const std::vector<Grant>& grants, std::string_view label, bool app_origin,
                  std::string_view operation) {
  if (!app_origin) return false;
  // Several grants may name the same window; their operations add up, since one match is enough.
  return std::ranges::any_of(grants, [&](const Grant& g) {
    return g.window == label && std::ranges::find(g.operations, operation) != g.operations.end();
  });
}

bool window_target_allowed(const std::vector<Grant>& grants, std::string_view caller, std::string_view target) {
  // This holds even for a window without a grant, so it does not replace the check of the
  // operation itself.
  if (caller == target) return true;
  return std::ranges::any_of(grants, [&](const Grant& g) {
    return g.window == caller && std::ranges::find(g.other_windows, target) != g.other_windows.end();
  });
}

std::string window_target_refusal(std::string_view caller, std::string_view target) {
  return "window " + std::string(caller) + " may not act on window " + std::string(target);
}

bool app_command_allowed(const std::vector<Grant>& grants, std::string_view label, bool app_origin) {
  return app_origin && std::ranges::any_of(grants, [&](const Grant& g) { return g.window == label; });
}

std::string acl_refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

std::optional<std::string> component_operation_name(std::string_view command) {
  constexpr auto prefix = "plugin:"sv;
  if (!command.starts_with(prefix)) return std::nullopt;
  command.remove_prefix(prefix.size());
  const auto bar = command.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const auto component = command.substr(0, bar);
  // For plugin:window|show the bar is at 6 once the prefix is gone, giving window and show. A
  // second bar would land in the operation part and fail is_name_part.
  const auto operation = command.substr(bar + 1);
  if (!is_name_part(component) || !is_name_part(operation)) return std::nullopt;
  return std::string(component) + ":" + std::string(operation);
}

}  // namespace kavo::platform::shell
