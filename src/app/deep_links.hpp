// What the running instance does with a second start and with the URLs the
// deep-link component announces: bring the hub forward and pass links to the pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"

namespace kavo::app {

inline constexpr std::string_view kDeepLinkScheme = "kavomate";
inline constexpr std::string_view kDeepLinkPrefix = "kavomate://";
inline constexpr std::string_view kDeepLinkEvent = "kavo://deeplink";
inline constexpr std::string_view kSecondInstanceEvent = "kavo://second-instance";
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// Focuses `main` when it exists (focus only: not restored, not shown), emits
// "kavo://deeplink" for each argument starting with "kavomate://" (case-sensitive),
// then "kavo://second-instance" with the whole argument list. `cwd` is not used.
// Failed emissions are ignored. Runs on the UI thread.
void handle_second_instance(platform::shell::App& app, const std::vector<std::string>& argv, const std::string& cwd);

// The listener of "deep-link://new-url": `payload` is a JSON text holding an array of
// URL strings (an already parsed array is taken too). Emits "kavo://deeplink" with each
// URL's normalised text, in order; a payload that does not read as such emits nothing.
void forward_deep_links(platform::shell::App& app, const util::Json& payload);

}  // namespace kavo::app
