#include "features/app_config/app_config.hpp"

#include <algorithm>
#include <cmath>

#include "features/app_config/grant_table.hpp"
#include "kavo_build_settings.hpp"

namespace kavo::app_config {

namespace {

using platform::shell::WindowConfig;

std::vector<WindowConfig> window_configs() {
  WindowConfig hub;
  hub.label = kMainLabel;
  hub.url = "index.html?mode=hub";
  hub.title = "Kavo Hub";
  hub.width = 1360;
  hub.height = 860;
  hub.min_width = 1120;
  hub.min_height = 720;
  hub.maximized = true;
  hub.background_color = platform::shell::Rgba{0, 0, 0, 255};
  hub.browser_args = kBrowserArgs;

  WindowConfig overlay;
  overlay.label = kPopupLabel;
  overlay.url = "index.html?mode=overlay";
  overlay.title = "Kavo Overlay";
  overlay.width = 430;
  overlay.height = 520;
  overlay.decorations = false;
  overlay.resizable = false;
  overlay.focus = false;
  overlay.transparent = true;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;
  overlay.browser_args = kBrowserArgs;

  WindowConfig pane;
  pane.label = kBrowserPaneLabel;
  pane.url = "about:blank";
  pane.title = "Kavo Browser";
  pane.visible = false;
  pane.decorations = false;
  pane.resizable = false;
  pane.focus = false;
  pane.skip_taskbar = true;
  pane.parent = std::string(kMainLabel);
  pane.browser_args = kBrowserArgs;

  return {std::move(hub), std::move(overlay), std::move(pane)};
}

// Share of the pixel (x, y) covered by a shape, from a 4 x 4 sample grid.
template <typename Inside>
double coverage(int x, int y, Inside inside) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx)
      if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
  return hits / 16.0;
}

}  // namespace

// A rounded dark tile with a violet orb and a light ring around it.
platform::shell::Icon app_icon() {
  constexpr int kSize = 32;
  platform::shell::Icon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  const auto in_tile = [](double px, double py) {
    const double r = 7.0;
    const double cx = std::clamp(px, 1.0 + r, 31.0 - r);
    const double cy = std::clamp(py, 1.0 + r, 31.0 - r);
    return std::hypot(px - cx, py - cy) <= r;
  };
  const auto dist = [](double px, double py) { return std::hypot(px - 16.0, py - 16.0); };
  const auto in_ring = [&](double px, double py) { return dist(px, py) >= 9.5 && dist(px, py) <= 11.5; };
  const auto in_orb = [&](double px, double py) { return dist(px, py) <= 6.5; };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double tile = coverage(x, y, in_tile);
      const double ring = coverage(x, y, in_ring);
      const double orb = coverage(x, y, in_orb);
      // Tile colour with a slight vertical gradient, then the ring and orb painted over it.
      double r = 24 + y * 0.6, g = 20 + y * 0.4, b = 40 + y * 1.2;
      r = r * (1 - ring) + 236 * ring, g = g * (1 - ring) + 232 * ring, b = b * (1 - ring) + 255 * ring;
      r = r * (1 - orb) + 139 * orb, g = g * (1 - orb) + 92 * orb, b = b * (1 - orb) + 246 * orb;
      auto* px = &icon.rgba[(y * kSize + x) * 4];
      px[0] = static_cast<std::uint8_t>(std::lround(r));
      px[1] = static_cast<std::uint8_t>(std::lround(g));
      px[2] = static_cast<std::uint8_t>(std::lround(b));
      px[3] = static_cast<std::uint8_t>(std::lround(255 * tile));
    }
  }
  return icon;
}

std::expected<platform::shell::AppContext, std::string> generated_app_context(
    std::span<const platform::shell::EmbeddedAsset> assets, const AppFolders& folders) {
  const bool has_page = std::ranges::any_of(assets, [](const auto& a) { return a.key == "/index.html"; });
  if (!has_page) return std::unexpected("the embedded asset table has no /index.html");

  platform::shell::AppContext context;
  context.identity = {
      .product_name = "Kavo",
      .version = std::string(build_settings::kVersion),
      .identifier = std::string(kIdentifier),
      .authors = "Kavo Mate",
      .description = "Kavo Mate desktop client",
      .package_name = "kavo-shell",
  };
  context.windows = window_configs();
  context.grants = window_grants();
  context.assets = assets;
  context.file_scopes = {
      {folders.resources / "assets" / "overlay"},
      {folders.app_data / "game-visuals"},
  };
  // The companion guide's two downloads.
  context.saveable_files = {
      {"kavo-mate-template.json", "application/json", kSaveableFileMaxBytes},
      {"kavo-character-contract.md", "text/markdown", kSaveableFileMaxBytes},
  };
  context.plugins.deep_link_schemes = {"kavomate"};
  if (!build_settings::kUpdateEndpoint.empty())
    context.plugins.update_endpoints.emplace_back(build_settings::kUpdateEndpoint);
  context.plugins.update_public_key = build_settings::kUpdatePublicKey;
  context.default_icon = app_icon();
  return context;
}

}  // namespace kavo::app_config
