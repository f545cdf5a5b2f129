// Session history files: one opaque JSON array text per chat session, kept in
// the folder session-histories of the application data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::settings {

inline constexpr std::string_view kSessionHistoryFolder = "session-histories";

// File-name stem of a session id: ASCII letters, digits and "-" stay, every other
// character (Unicode scalar value) becomes one "_". Never contains a separator or dot.
std::string sanitize_history_file_name(std::string_view session_id);

// <data_dir>/session-histories/<sanitised id>.json
std::filesystem::path session_history_path(const std::filesystem::path& data_dir, std::string_view session_id);

// The stored text, or "[]" when there is none, it cannot be read or it is not
// UTF-8. A file that is not UTF-8, or a symbolic link in the file's or the folder's
// place, is moved aside to <name>.bad.<ms> first (the link itself; nothing is read
// through it); one that
// cannot be read stays, and saves over it answer that read's error until a read
// succeeds (util::save_atomic).
std::string read_session_history(const std::filesystem::path& data_dir, std::string_view session_id);

// Stores `turns_json` byte for byte once it parses as a JSON array, never through a
// link: one at the file's or the folder's place is moved aside first. Errors: the JSON reader's message, "session
// history payload must be a JSON array", the system's text.
std::expected<void, std::string> write_session_history(const std::filesystem::path& data_dir,
                                                       std::string_view session_id, std::string_view turns_json);

// Commands: the stored text as one JSON string; null after a save.
platform::shell::CommandResult session_history_get(platform::shell::App& app, std::string session_id);
platform::shell::CommandResult session_history_save(platform::shell::App& app, std::string session_id,
                                                    std::string turns_json);

}  // namespace kavo::settings
