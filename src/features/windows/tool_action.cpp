/*
 * Turns an action name into a ToolAction by scanning one table, and a provider's failure into
 * text. A kind is reachable by name only through a row of that table.
 */
#include "features/windows/tool_action.hpp"

#include <array>
#include <utility>

#include "util/json.hpp"

namespace kavo::windows {

namespace {

struct Named {
  std::string_view name;
  ToolActionKind kind;
};

// The size must equal the number of rows: a smaller one does not compile, while a larger one
// leaves a row with an empty name, which would match an empty action as MusicPlay.
constexpr std::array<Named, 11> kNames{{
    {"music.play", ToolActionKind::MusicPlay},
    {"music.pause", ToolActionKind::MusicPause},
    {"music.next", ToolActionKind::MusicNext},
    {"music.prev", ToolActionKind::MusicPrev},
    {"audio.mute_mic", ToolActionKind::MuteMic},
    {"audio.unmute_mic", ToolActionKind::UnmuteMic},
    {"popup.show", ToolActionKind::PopupShow},
    {"popup.hide", ToolActionKind::PopupHide},
    {"popup.close", ToolActionKind::PopupClose},
    {"app.quit", ToolActionKind::AppQuit},
    {"profile.switch", ToolActionKind::ProfileSwitch},
}};

// Never fails: a number, a missing key or params that are no object give the default. An empty
// text is still text and is returned as it is.
std::string agent_id_of(const util::Json& params) {
  if (params.is_object()) {
    const auto it = params.find("agent_id");
    if (it != params.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(kDefaultAgentId);
}

}  // namespace

std::expected<ToolAction, std::string> parse_tool_action(std::string_view name, const util::Json& params) {
  for (const auto& n : kNames) {
    if (n.name != name) continue;
    if (n.kind == ToolActionKind::ProfileSwitch) return ToolAction{n.kind, agent_id_of(params)};
    return ToolAction{n.kind, {}};
  }
  return std::unexpected("unknown action: '" + std::string(name) + "'");
}

std::string ActionError::text() const {
  switch (kind) {
    case Kind::NotImplemented: return "action not implemented in V0.0 — see TASK-035..037";
    case Kind::ExecutionFailed: return "action execution failed: " + detail;
    case Kind::Platform: return "platform error: " + detail;
  }
  return {};
}

}  // namespace kavo::windows
