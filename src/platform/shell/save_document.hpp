// Saving one of the configured documents a page hands over: the page names the file and
// gives its text; the user picks the place in the save dialog, which offers that name.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/app_context.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::platform::shell {

// The configured file named `name` when `bytes` fit its bound; else the reason.
std::expected<const SaveableFile*, std::string> saveable_file(std::span<const SaveableFile> files,
                                                              std::string_view name, std::size_t bytes);

// Asks for the place (title `title`) and writes `text` there. `reply` gets the saved path,
// null when the user cancelled, or the error; it runs on the UI thread.
void save_document(App& app, const SaveableFile& file, std::string title, std::string text, Reply reply);

}  // namespace kavo::platform::shell
