// The system actions the backend may ask for (a media key, a mute, the overlay, the
// agent profile, quit), the provider's failures, and the parser of an action's name.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "util/json_fwd.hpp"

namespace kavo::windows {

// In this order; only ProfileSwitch carries data (`agent_id`). VolumeUp, VolumeDown,
// MuteSpeakers, UnmuteSpeakers and Unimplemented have no action name: the parser never
// gives them, the provider still carries them out.
enum class ToolActionKind : std::uint8_t {
  MusicPlay,
  MusicPause,
  MusicNext,
  MusicPrev,
  VolumeUp,
  VolumeDown,
  MuteMic,
  UnmuteMic,
  MuteSpeakers,
  UnmuteSpeakers,
  PopupShow,
  PopupHide,
  PopupClose,
  Unimplemented,
  AppQuit,
  ProfileSwitch,
};

struct ToolAction {
  ToolActionKind kind = ToolActionKind::Unimplemented;
  std::string agent_id;  // ProfileSwitch only

  bool operator==(const ToolAction&) const = default;
};

// The agent id of a "profile.switch" whose params carry no text `agent_id`.
inline constexpr std::string_view kDefaultAgentId = "kavo";

// The action of `name` (compared byte for byte with "music.play", "music.pause",
// "music.next", "music.prev", "audio.mute_mic", "audio.unmute_mic", "popup.show",
// "popup.hide", "popup.close", "app.quit", "profile.switch"). Only "profile.switch"
// reads `params`: a text `agent_id` of an object, taken unchanged, else "kavo".
// Any other name: "unknown action: '{name}'".
std::expected<ToolAction, std::string> parse_tool_action(std::string_view name, const util::Json& params);

// A provider's failure.
struct ActionError {
  enum class Kind : std::uint8_t { NotImplemented, ExecutionFailed, Platform };
  Kind kind = Kind::ExecutionFailed;
  std::string detail;  // ExecutionFailed and Platform

  static ActionError not_implemented() { return {Kind::NotImplemented, {}}; }
  static ActionError execution_failed(std::string text) { return {Kind::ExecutionFailed, std::move(text)}; }

  // "action not implemented in V0.0 — see TASK-035..037", "action execution failed: {}",
  // "platform error: {}".
  std::string text() const;
  bool operator==(const ActionError&) const = default;
};

}  // namespace kavo::windows
