// Scoring of running processes that no binding, known game or Steam app claimed:
// whether one looks like a game, how sure that is, and a display name guessed from
// its folders. Works on path text with either separator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "features/games/game_detection_store.hpp"

namespace kavo::games {

// One running process as the detection pass sees it.
struct ObservedProcess {
  std::string name;                            // valid UTF-8
  std::string executable_file_name;            // last component of the path, else the name
  std::optional<std::string> executable_path;  // valid UTF-8
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> start_time_ms;
  std::uint64_t memory_bytes = 0;
};

struct PathTag {
  std::string_view tag;
  bool launcher_like = false;
};

// The first tag that applies to a normalised path (lowered, "\" separators), or nullopt.
// On Linux, "games_root" is a folder named games (or steamlibrary) below /home, /mnt,
// /media, /run/media or `home_normalized` ($HOME normalised the same way), or a
// launcher's game folder.
std::optional<PathTag> classify_path_tag(std::string_view normalized_path, std::string_view home_normalized = {});

// Whether the executable's folder is named like the executable.
bool folder_matches_executable(std::string_view executable_path, std::string_view executable_file_name);

// The parent folder's name (the grandparent's for "game" and "bin"), else the file
// name without ".exe".
std::string guess_game_name(std::string_view executable_path, std::string_view executable_file_name);

// Whether a lowered file name is never a game (shared deny list, its Linux names and
// the detection-only names).
bool is_detection_denylisted(std::string_view lowered_file_name);

struct ProcessScore {
  float confidence = 0;
  std::string reason;
  std::string guessed_name;
  bool operator==(const ProcessScore&) const = default;
};

inline constexpr std::uint64_t kHighMemoryBytes = 838'860'800;

std::optional<ProcessScore> score_unknown_process(const ObservedProcess& process, const GameDetectionStore& store,
                                                  const util::Clock& clock = util::system_clock(),
                                                  std::string_view home_normalized = {});

}  // namespace kavo::games
