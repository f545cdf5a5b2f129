/*
 * Carries out a tool action on the desktop: `execute` passes it to `run`, which picks a media key,
 * a mixer call, a popup window call or an app event by the action's kind. Each helper answers with
 * an empty result, or with an execution error whose text says which step failed. The key injector
 * and the mixer may be absent, which is an error answer too.
 */
#include "features/windows/action_provider.hpp"

#include <utility>

#include "util/json.hpp"

namespace kavo::windows {

using platform::mixer::Flow;

namespace {

constexpr std::string_view kPopup = "popup";

ActionResult failed(std::string text) { return std::unexpected(ActionError::execution_failed(std::move(text))); }

}  // namespace

WindowsActionProvider::WindowsActionProvider(platform::shell::App& app, ActionDevices devices)
    : app_(app), devices_(std::move(devices)) {}

// Nothing suspends here, so the action is done by the time the task completes. `action` is taken
// by value and lives in the coroutine's frame, which keeps the reference given to `run` valid.
runtime::Task<ActionResult> WindowsActionProvider::execute(ToolAction action) const { co_return run(action); }

ActionResult WindowsActionProvider::run(const ToolAction& action) const {
  namespace key = platform::input;
  switch (action.kind) {
    case ToolActionKind::MusicPlay:
    // Play and pause share one toggle key, so the effect depends on what the player is doing.
    case ToolActionKind::MusicPause: return press_media_key(key::kMediaPlayPause);
    case ToolActionKind::MusicNext: return press_media_key(key::kMediaNextTrack);
    case ToolActionKind::MusicPrev: return press_media_key(key::kMediaPrevTrack);
    case ToolActionKind::VolumeUp: return press_media_key(key::kVolumeUp);
    case ToolActionKind::VolumeDown: return press_media_key(key::kVolumeDown);
    // Muting sets a given state through the mixer instead of pressing a toggle key, so asking
    // twice for the same state does not flip it back.
    case ToolActionKind::MuteMic: return set_endpoint_mute(Flow::Capture, true);
    case ToolActionKind::UnmuteMic: return set_endpoint_mute(Flow::Capture, false);
    case ToolActionKind::MuteSpeakers: return set_endpoint_mute(Flow::Render, true);
    case ToolActionKind::UnmuteSpeakers: return set_endpoint_mute(Flow::Render, false);
    case ToolActionKind::PopupShow: return show_popup();
    case ToolActionKind::PopupHide: return hide_popup();
    case ToolActionKind::PopupClose: return close_popup();
    case ToolActionKind::Unimplemented: return std::unexpected(ActionError::not_implemented());
    case ToolActionKind::AppQuit:
      // The request goes to the event loop; the caller still answers before the end.
      app_.exit(0);
      return {};
    case ToolActionKind::ProfileSwitch: return emit_profile_switch(action.agent_id);
  }
  // Reached only by a kind outside the cases above.
  return std::unexpected(ActionError::not_implemented());
}

ActionResult WindowsActionProvider::press_media_key(std::uint32_t vk) const {
  if (!devices_.keys) return failed("no key injector");
  if (auto sent = devices_.keys->send_media_key(vk); !sent) return failed(std::move(sent.error()));
  return {};
}

ActionResult WindowsActionProvider::set_endpoint_mute(Flow flow, bool mute) const {
  if (!devices_.mixer) return failed("no mixer");
  if (auto set = devices_.mixer->set_mute(flow, mute); !set) return failed(std::move(set.error()));
  return {};
}

ActionResult WindowsActionProvider::show_popup() const {
  // Looked up afresh on each call, not kept, because close_popup may have closed the window since.
  auto popup = app_.window(kPopup);
  if (!popup) return failed("popup window not found");
  if (auto st = popup->show(); !st) return failed("popup show: " + st.error());
  // Focus comes after showing; if it fails, the answer is an error although the popup is already
  // on screen.
  if (auto st = popup->set_focus(); !st) return failed("popup focus: " + st.error());
  return {};
}

ActionResult WindowsActionProvider::hide_popup() const {
  auto popup = app_.window(kPopup);
  if (!popup) return failed("popup window not found");
  if (auto st = popup->hide(); !st) return failed("popup hide: " + st.error());
  return {};
}

ActionResult WindowsActionProvider::close_popup() const {
  auto popup = app_.window(kPopup);
  if (!popup) return failed("popup window not found");
  if (auto st = popup->close(); !st) return failed("popup close: " + st.error());
  return {};
}

ActionResult WindowsActionProvider::emit_profile_switch(std::string_view agent_id) const {
  // The payload is the bare id as a JSON string, not an object with a field.
  if (auto st = app_.emit(kProfileSwitchEvent, util::Json(std::string(agent_id))); !st)
    return failed("profile_switch emit: " + st.error());
  return {};
}

}  // namespace kavo::windows
