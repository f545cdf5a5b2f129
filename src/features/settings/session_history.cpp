#include "features/settings/session_history.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "util/atomic_file.hpp"
#include "util/clock.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::settings {

namespace {

namespace fs = std::filesystem;
using util::Json;

bool is_kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Keeps a history that is not UTF-8, or a link in a history's place, out of the way
// of the next save; `what` says which ("undecodable", "linked").
void move_aside(const fs::path& path, std::string_view what) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return;
  if (auto moved = util::move_aside(path, util::now_unix_ms()); !moved) {
    util::diag("[session_history] could not move " + std::string(what) + " " + util::diag_value(path.string()) +
               " aside: " + util::diag_value(moved.error()));
  } else {
    util::diag("[session_history] moved " + std::string(what) + " history to " + util::diag_value(moved->string()));
  }
}

// The history folder, with a link in its place set aside: nothing is read or
// written through a link in the data folder.
fs::path history_folder(const fs::path& data_dir) {
  const fs::path folder = data_dir / kSessionHistoryFolder;
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() == fs::file_type::symlink) move_aside(folder, "linked");
  return folder;
}

}  // namespace

std::string sanitize_history_file_name(std::string_view session_id) {
  std::string out;
  out.reserve(session_id.size());
  std::size_t i = 0;
  while (i < session_id.size()) {
    const auto c = static_cast<unsigned char>(session_id[i]);
    if (is_kept(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One "_" per character, whatever its length in UTF-8 (and per stray byte).
    i += std::max<std::size_t>(util::utf8_sequence_length(session_id, i), 1);
    out += '_';
  }
  return out;
}

fs::path session_history_path(const fs::path& data_dir, std::string_view session_id) {
  return data_dir / kSessionHistoryFolder / (sanitize_history_file_name(session_id) + ".json");
}

std::string read_session_history(const fs::path& data_dir, std::string_view session_id) {
  (void)history_folder(data_dir);
  const fs::path path = session_history_path(data_dir, session_id);
  std::lock_guard lock(util::path_mutex(path));
  auto text = util::read_file(path, util::Links::Refuse);
  if (!text) {
    if (text.error().kind == util::ReadError::Kind::Link) {
      move_aside(path, "linked");
      return "[]";
    }
    // A failed read says nothing about the content: the file stays, and saves
    // over it are refused until a read succeeds.
    if (text.error().kind != util::ReadError::Kind::NotFound) {
      util::diag("[session_history] could not read " + util::diag_value(path.string()) + ": " +
                 util::diag_value(text.error().text));
    }
    return "[]";
  }
  if (!util::is_utf8(*text)) {
    move_aside(path, "undecodable");
    return "[]";
  }
  return std::move(*text);
}

std::expected<void, std::string> write_session_history(const fs::path& data_dir, std::string_view session_id,
                                                       std::string_view turns_json) {
  // An opaque history may repeat keys inside its turns; only its syntax and shape are checked.
  auto parsed = util::parse_strict(turns_json, util::DuplicateKeys::LastWins);
  if (!parsed) return std::unexpected(parsed.error());
  const bool is_array = parsed->is_array();
  if (!is_array) return std::unexpected(std::string("session history payload must be a JSON array"));

  (void)history_folder(data_dir);
  const fs::path path = session_history_path(data_dir, session_id);
  std::lock_guard lock(util::path_mutex(path));
  // A link in the file's place is kept aside, not written through; should one appear
  // meanwhile, the save replaces it.
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::symlink) move_aside(path, "linked");
  return util::save_atomic(path, turns_json, util::SaveOptions{.links = util::Links::Refuse});
}

platform::shell::CommandResult session_history_get(platform::shell::App& app, std::string session_id) {
  return Json(read_session_history(app.app_data_dir(), session_id));
}

platform::shell::CommandResult session_history_save(platform::shell::App& app, std::string session_id,
                                                    std::string turns_json) {
  if (auto written = write_session_history(app.app_data_dir(), session_id, turns_json); !written) {
    return std::unexpected(written.error());
  }
  return Json(nullptr);
}

}  // namespace kavo::settings
