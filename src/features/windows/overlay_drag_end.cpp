#include "features/windows/overlay_drag_end.hpp"

#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::windows {

using namespace platform::shell;

void install_overlay_drag_end(App& app) {
  if (!app.window("popup")) {
    util::diag("[overlay_drag_end] popup window not found — notifier not installed");
    return;
  }
  app.listen_window_events([&app](const WindowEvent& event) {
    if (event.label != "popup" || event.kind != WindowEventKind::MoveEnded) return;
    if (auto st = app.emit_to("popup", kOverlayDragEndEvent, Json(nullptr)); !st) {
      util::diag("[overlay_drag_end] emit failed: " + st.error());
    }
  });
  util::diag("[overlay_drag_end] installed (move end -> kavo://overlay-drag-end)");
}

}  // namespace kavo::windows
