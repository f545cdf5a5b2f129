// Operations on a loaded game-detection store: name normalisation, the ignore test and
// the two inserts. None of them reads or writes the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "features/games/game_detection_store.hpp"
#include "util/clock.hpp"

namespace kavo::games {

// Lower-cased, ".exe" dropped once, split at white space, "-", "_" and ".", trailing
// x64/dx11/dx12/win64/win32/steam/shipping tokens dropped, joined with single spaces.
std::string normalize_executable_name(std::string_view name);

// Whether an ignore entry covers the process: same normalised name, and the entry's path
// (when it has one) equal to `executable_path` with ASCII case ignored; a lapsed
// "ignore_once" entry does not count.
bool is_process_ignored(const GameDetectionStore& store, std::string_view executable_name,
                        const std::optional<std::string>& executable_path,
                        const util::Clock& clock = util::system_clock());

// Replaces the first binding of the same game with the same normalised name or the same
// path (keeping its created_at), else appends; restamps the store.
void upsert_user_binding(GameDetectionStore& store, UserGameProcessBinding binding,
                         const util::Clock& clock = util::system_clock());

// Replaces the first entry with the same name bytes and the same path (keeping its
// created_at), else appends; restamps the store.
void add_ignored_process(GameDetectionStore& store, IgnoredProcess entry,
                         const util::Clock& clock = util::system_clock());

}  // namespace kavo::games
