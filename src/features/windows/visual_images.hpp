// The game-executable and image pickers, the copies of picked images in `game-visuals`,
// and the catalogue of built-in overlay avatars.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::windows {

inline constexpr std::string_view kVisualsFolder = "game-visuals";

// Numbers the copies of one process; one increment per copy attempt.
struct VisualCopyCounter {
  std::atomic<std::uint64_t> next{0};
};

struct OverlayAsset {
  std::string id;
  std::string kind;  // "css" or "gif"
  std::string label;
  std::string state;
  std::string path;  // relative to the resource folder; empty for "css"
};

// The 14 avatars: per state, the classic orb then the cat.
std::vector<OverlayAsset> overlay_avatar_catalog();
platform::shell::CommandResult overlay_assets_list(platform::shell::App& app);

// "{ms}-{n}-{stem}.{ext}" with the extension lower-cased; "unsupported_image_type" for
// anything but png, jpg, jpeg, webp and gif.
std::expected<std::string, std::string> visual_copy_name(const std::filesystem::path& picked, std::uint64_t unix_ms,
                                                         std::uint64_t number);

// Copies `picked` into `data_dir`/game-visuals (created as needed); the copy's path.
std::expected<std::filesystem::path, std::string> copy_visual_image(const std::filesystem::path& picked,
                                                                   const std::filesystem::path& data_dir,
                                                                   VisualCopyCounter& counter, std::uint64_t unix_ms);

// Deletes the regular file named like the last component of `path` in
// `data_dir`/game-visuals; true when one was deleted.
bool remove_visual_copy(const std::filesystem::path& data_dir, std::string_view path);

// The dialog opens in `start_folder` when given (the game's install folder).
runtime::Task<platform::shell::CommandResult> select_game_executable(platform::shell::App& app,
                                                                     std::optional<std::string> title,
                                                                     std::optional<std::string> filter_label,
                                                                     std::optional<std::string> start_folder);
runtime::Task<platform::shell::CommandResult> select_visual_image(platform::shell::App& app,
                                                                  std::shared_ptr<VisualCopyCounter> counter,
                                                                  std::optional<std::string> title,
                                                                  std::optional<std::string> filter_label);
platform::shell::CommandResult remove_visual_image_copy(platform::shell::App& app, std::string path);

}  // namespace kavo::windows
