/*
 * Checks the application context that generated_app_context builds from an asset table and a pair
 * of folders. The tests build their own context and assert that it succeeded before reading
 * through it, so a failed build stops the test instead of dereferencing an empty result. The
 * expected values are written out as literals, so a change to the product's settings has to be
 * repeated here. The last test swaps the real assets for tiny tables to find which asset the build
 * cannot do without.
 */
#include "features/app_config/app_config.hpp"

#include <gtest/gtest.h>

#include "app/embedded_assets.hpp"
#include "platform/shell/grants.hpp"

namespace {

using namespace kavo::app_config;
using kavo::app::embedded_assets;

// The two paths come back as prefixes of the file scope roots: the first for the overlay images,
// the second for the game visuals.
const AppFolders kFolders{"/opt/kavo", "/home/u/.local/share/com.kavomate.shell"};
using kavo::platform::shell::EmbeddedAsset;
using kavo::platform::shell::WindowConfig;

TEST(AppConfig, IdentityAndPluginSettings) {
  const auto context = generated_app_context(embedded_assets(), kFolders);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.product_name, "Kavo");
  EXPECT_EQ(context->identity.version, "0.0.8");
  EXPECT_EQ(context->identity.identifier, "com.kavomate.shell");
  EXPECT_EQ(context->identity.authors, "Kavo Mate");
  EXPECT_EQ(context->identity.description, "Kavo Mate desktop client");
  EXPECT_EQ(context->identity.package_name, "kavo-shell");
  EXPECT_EQ(context->plugins.deep_link_schemes, std::vector<std::string>{"kavomate"});
  ASSERT_EQ(context->plugins.update_endpoints.size(), 1u);
  EXPECT_TRUE(context->plugins.update_endpoints[0].starts_with("https://"));
  EXPECT_TRUE(context->plugins.update_endpoints[0].ends_with("/latest.json"));
  // Equal data pointers show that the context refers to the same asset table and did not build a
  // second one.
  EXPECT_EQ(context->assets.data(), embedded_assets().data());
  // Three windows are configured but only two have grants; the browser pane gets none.
  EXPECT_EQ(context->grants.size(), 2u);
}

TEST(AppConfig, FileScopesAreTheOverlayImagesAndGameVisuals) {
  const auto context = generated_app_context(embedded_assets(), kFolders);
  ASSERT_TRUE(context);
  ASSERT_EQ(context->file_scopes.size(), 2u);
  // The order is checked too: the overlay images under the first folder, then the game visuals
  // under the second.
  EXPECT_EQ(context->file_scopes[0].root, "/opt/kavo/assets/overlay");
  EXPECT_EQ(context->file_scopes[1].root, "/home/u/.local/share/com.kavomate.shell/game-visuals");
}

TEST(AppConfig, ThreeWindowsInOrderWithTheirSettings) {
  const auto context = generated_app_context(embedded_assets(), kFolders);
  ASSERT_TRUE(context);
  const auto& w = context->windows;
  ASSERT_EQ(w.size(), 3u);

  const WindowConfig& hub = w[0];
  EXPECT_EQ(hub.label, "main");
  EXPECT_EQ(hub.url, "index.html?mode=hub");
  EXPECT_EQ(hub.title, "Kavo Hub");
  EXPECT_EQ(hub.width, 1360);
  EXPECT_EQ(hub.height, 860);
  EXPECT_EQ(hub.min_width, 1120);
  EXPECT_EQ(hub.min_height, 720);
  EXPECT_TRUE(hub.maximized);
  EXPECT_TRUE(hub.visible);
  EXPECT_TRUE(hub.decorations);
  EXPECT_TRUE(hub.resizable);
  EXPECT_TRUE(hub.focus);
  EXPECT_FALSE(hub.transparent);
  EXPECT_FALSE(hub.always_on_top);
  EXPECT_FALSE(hub.skip_taskbar);
  EXPECT_FALSE(hub.parent);
  // The colour is optional, so it is asserted present before its four channels are read.
  ASSERT_TRUE(hub.background_color);
  EXPECT_EQ(hub.background_color->r, 0);
  EXPECT_EQ(hub.background_color->g, 0);
  EXPECT_EQ(hub.background_color->b, 0);
  EXPECT_EQ(hub.background_color->a, 255);

  const WindowConfig& overlay = w[1];
  EXPECT_EQ(overlay.label, "popup");
  EXPECT_EQ(overlay.url, "index.html?mode=overlay");
  EXPECT_EQ(overlay.title, "Kavo Overlay");
  EXPECT_EQ(overlay.width, 430);
  EXPECT_EQ(overlay.height, 520);
  EXPECT_FALSE(overlay.min_width);
  EXPECT_FALSE(overlay.min_height);
  EXPECT_FALSE(overlay.maximized);
  EXPECT_TRUE(overlay.visible);
  EXPECT_FALSE(overlay.decorations);
  EXPECT_FALSE(overlay.resizable);
  EXPECT_FALSE(overlay.focus);
  EXPECT_TRUE(overlay.transparent);
  EXPECT_TRUE(overlay.always_on_top);
  EXPECT_TRUE(overlay.skip_taskbar);
  EXPECT_FALSE(overlay.parent);
  EXPECT_FALSE(overlay.background_color);

  const WindowConfig& pane = w[2];
  EXPECT_EQ(pane.label, "kavo-browser-pane");
  EXPECT_EQ(pane.url, "about:blank");
  EXPECT_EQ(pane.title, "Kavo Browser");
  EXPECT_EQ(pane.width, 800);
  EXPECT_EQ(pane.height, 600);
  EXPECT_FALSE(pane.min_width);
  EXPECT_FALSE(pane.maximized);
  EXPECT_FALSE(pane.visible);
  EXPECT_FALSE(pane.decorations);
  EXPECT_FALSE(pane.resizable);
  EXPECT_FALSE(pane.focus);
  EXPECT_FALSE(pane.transparent);
  EXPECT_FALSE(pane.always_on_top);
  EXPECT_TRUE(pane.skip_taskbar);
  // The parent is optional as well, and this comparison holds only when one is set and names the
  // hub's label.
  EXPECT_EQ(pane.parent, "main");
  EXPECT_FALSE(pane.background_color);

  for (const auto& win : w) {
    EXPECT_TRUE(win.create) << win.label;
    EXPECT_EQ(win.browser_args, "--autoplay-policy=no-user-gesture-required") << win.label;
  }
}

TEST(AppConfig, DefaultIconIs32x32Rgba) {
  const auto context = generated_app_context(embedded_assets(), kFolders);
  ASSERT_TRUE(context);
  const auto& icon = context->default_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 x 32 pixels of 4 bytes make 4096; the assert also keeps the two alpha reads below in range.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba[3], 0) << "corners are transparent";
  // Row 16, column 16 is pixel 528, so its alpha byte is at 528 * 4 + 3 = 2115.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255) << "the middle is opaque";
}

TEST(AppConfig, FailsOnlyWithoutThePage) {
  static constexpr std::uint8_t kEmpty[] = {0x3b};  // brotli of no bytes
  const std::vector<EmbeddedAsset> scripts_only = {{"/assets/a.js", kEmpty}};
  const auto missing = generated_app_context(scripts_only, kFolders);
  ASSERT_FALSE(missing);
  // The message has to name the absent page, so that a broken asset table can be recognised from
  // the error alone.
  EXPECT_NE(missing.error().find("/index.html"), std::string::npos);
  EXPECT_FALSE(generated_app_context({}, kFolders));
  // The page alone is enough even though it decodes to nothing: its presence is what counts here,
  // not its content.
  const std::vector<EmbeddedAsset> page_only = {{"/index.html", kEmpty}};
  EXPECT_TRUE(generated_app_context(page_only, kFolders));
}

}  // namespace
