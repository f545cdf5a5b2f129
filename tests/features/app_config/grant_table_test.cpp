/*
 * Pins down which window may run which operation, using the real grant table and the functions
 * that decide on it. Three operation lists (both windows, main only, popup only) are combined by
 * window_grants into one grant per window, and the tests compare the lists, the combined grants
 * and the verdicts with each other. Verdicts depend on the window label, on whether the page has
 * the app's own origin, and on the exact operation name. The last tests cover the refusal texts
 * and the translation from a page's command to an operation name.
 */
#include "features/app_config/grant_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "features/app_config/app_config.hpp"
#include "platform/shell/grants.hpp"

namespace {

using namespace kavo::app_config;
using namespace kavo::platform::shell;

// One row of the verdict table: a caller (label and origin), the operation it asks for and the
// expected answer.
struct Verdict {
  std::string label;
  bool app_origin;
  std::string operation;
  bool allowed;
};

TEST(Grants, TableHas93Both26MainOnly2PopupOnlyWithoutOverlap) {
  // These totals are meant to break whenever an operation is added or removed. A change here also
  // moves the sums below: the union, and the grant of each window that receives the operation.
  EXPECT_EQ(operations_for_both().size(), 93u);
  EXPECT_EQ(operations_for_main_only().size(), 26u);
  EXPECT_EQ(operations_for_popup_only().size(), 2u);
  std::set<std::string_view> all;
  for (auto list : {operations_for_both(), operations_for_main_only(), operations_for_popup_only()})
    for (auto op : list) {
      // insert reports false in second when the name is already in the set, so a name repeated
      // within one list or across two lists fails here.
      EXPECT_TRUE(all.insert(op).second) << "listed twice: " << op;
      // Rewrites the table form into the command form a page sends, for example "window:show" into
      // "plugin:window|show", and requires that it parses. A name without a colon would make
      // replace throw, since find then gives npos.
      EXPECT_TRUE(component_operation_name("plugin:" + std::string(op).replace(op.find(':'), 1, "|")))
          << "not a well-formed name: " << op;
    }
  // 93 + 26 + 2 = 121, which is reached only if no name occurs twice.
  EXPECT_EQ(all.size(), 121u);

  const auto grants = window_grants();
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].window, "main");
  // Main gets the shared list and its own: 93 + 26 = 119. The popup gets 93 + 2 = 95.
  EXPECT_EQ(grants[0].operations.size(), 119u);
  EXPECT_EQ(grants[1].window, "popup");
  EXPECT_EQ(grants[1].operations.size(), 95u);
}

TEST(Grants, VerdictsPerWindow) {
  // Many operations appear once for each window, so that a grant moved to the wrong list fails in
  // one of the two rows. The last group changes just a capital letter, a trailing space, the
  // label's case or the origin.
  const std::vector<Verdict> cases = {
      // Overlay cannot manage windows; the hub cannot drag or click through.
      {"popup", true, "window:show", false},
      {"popup", true, "window:hide", false},
      {"popup", true, "window:close", false},
      {"popup", true, "window:set_focus", false},
      {"popup", true, "window:set_size", false},
      {"popup", true, "window:unminimize", false},
      {"main", true, "window:show", true},
      {"main", true, "window:hide", true},
      {"main", true, "window:close", true},
      {"main", true, "window:set_focus", true},
      {"main", true, "window:set_size", true},
      {"main", true, "window:start_dragging", false},
      {"main", true, "window:set_ignore_cursor_events", false},
      {"popup", true, "window:start_dragging", true},
      {"popup", true, "window:set_ignore_cursor_events", true},
      {"main", true, "window:set_position", true},
      {"popup", true, "window:set_position", true},
      {"popup", true, "window:outer_position", true},
      {"popup", true, "window:outer_size", true},
      {"popup", true, "window:current_monitor", true},
      {"popup", true, "window:primary_monitor", true},
      {"popup", true, "window:available_monitors", true},
      {"popup", true, "window:set_always_on_top", false},
      // Vault: the hub's sign-in records only.
      {"main", true, "vault:remove_store_record", true},
      {"main", true, "vault:remove_secret", false},
      {"popup", true, "vault:remove_secret", false},
      {"main", true, "vault:destroy", false},
      {"popup", true, "vault:destroy", false},
      // Dialogs: file-open in the hub only.
      {"main", true, "dialog:open", true},
      {"popup", true, "dialog:open", false},
      {"main", true, "dialog:message", false},
      {"main", true, "dialog:save", false},
      // The save dialog of the configured documents: the hub only.
      {"main", true, "dialog:save_file", true},
      {"popup", true, "dialog:save_file", false},
      {"kavo-browser-pane", true, "dialog:save_file", false},
      {"popup", true, "dialog:save", false},
      // Links and processes.
      {"main", true, "opener:open_url", true},
      {"popup", true, "opener:open_url", false},
      {"main", true, "process:restart", true},
      {"popup", true, "process:exit", false},
      {"main", true, "shell:execute", false},
      {"main", true, "shell:spawn", false},
      {"main", true, "shell:kill", false},
      {"main", true, "shell:stdin_write", false},
      // Deep links: only the start-up addresses; no scheme registration from pages.
      {"main", true, "deep_link:get_current", true},
      {"popup", true, "deep_link:get_current", false},
      {"main", true, "deep_link:register", false},
      {"main", true, "deep_link:unregister", false},
      {"main", true, "deep_link:is_registered", false},
      {"main", true, "global_shortcut:register", false},
      {"popup", true, "global_shortcut:unregister_all", false},
      {"main", true, "updater:check", true},
      {"popup", true, "updater:check", false},
      {"main", true, "webview:create_webview_window", true},
      {"popup", true, "webview:create_webview_window", false},
      {"popup", true, "event:emit_to", true},
      {"main", true, "path:resolve_directory", true},
      {"main", true, "app:version", true},
      // Names must match exactly.
      {"main", true, "window:Show", false},
      {"main", true, "window:show ", false},
      {"Main", true, "window:show", false},
      {"main", false, "event:emit", false},
  };
  const auto grants = window_grants();
  for (const auto& c : cases)
    EXPECT_EQ(grant_allows(grants, c.label, c.app_origin, c.operation), c.allowed)
        << c.label << " " << c.app_origin << " " << c.operation;
}

// Besides the operation itself, the window it is aimed at has to be permitted. A window may act on
// itself, main may also act on the popup and the pane, and the popup on no other window. Unknown
// labels and labels in another case are refused as targets.
TEST(Grants, APageActsOnOtherWindowsOnlyWhereItsGrantNamesThem) {
  struct Case {
    std::string_view caller, target;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"popup", "popup", true},
      {"main", "kavo-browser-pane", true},
      {"main", "popup", true},
      {"popup", "main", false},
      {"popup", "kavo-browser-pane", false},
      {"kavo-browser-pane", "main", false},
      {"kavo-browser-pane", "kavo-browser-pane", true},  // its page has no grant for any operation anyway
      {"main", "Main", false},
      {"main", "nowhere", false},
  };
  const auto grants = window_grants();
  for (const auto& c : cases)
    EXPECT_EQ(window_target_allowed(grants, c.caller, c.target), c.allowed) << c.caller << " -> " << c.target;
  // The caller comes first in the text and the target second.
  EXPECT_EQ(window_target_refusal("popup", "main"), "window popup may not act on window main");
}

// Runs all 121 operations through four callers. The pane is refused with either origin, since it
// has no grant, while main and popup are refused as soon as the origin is not the app's, even for
// operations they hold.
TEST(Grants, PaneAndRemoteOriginsAreRefusedEverything) {
  const auto grants = window_grants();
  for (auto list : {operations_for_both(), operations_for_main_only(), operations_for_popup_only()})
    for (auto op : list) {
      EXPECT_FALSE(grant_allows(grants, "kavo-browser-pane", true, op)) << op;
      EXPECT_FALSE(grant_allows(grants, "kavo-browser-pane", false, op)) << op;
      EXPECT_FALSE(grant_allows(grants, "main", false, op)) << op;
      EXPECT_FALSE(grant_allows(grants, "popup", false, op)) << op;
    }
}

TEST(Grants, PopupHasNoVaultOperationAndSharedComponentsAreFullyShared) {
  const auto grants = window_grants();
  for (auto op : operations_for_main_only()) {
    // The colon is part of the prefix, so a component whose name merely starts with the same
    // letters would not match.
    if (op.starts_with("vault:")) {
      EXPECT_FALSE(grant_allows(grants, "popup", true, op)) << op;
    }
  }
  // Components both windows use are granted to both in full and nowhere else.
  const std::set<std::string_view> shared = {"app", "event", "image", "menu", "path", "resources", "tray"};
  for (auto list : {operations_for_main_only(), operations_for_popup_only()})
    for (auto op : list) {
      // The part before the colon is the component, for example "window" in "window:show". A
      // shared component found in a one-window list would mean that the two windows no longer have
      // the same access to it.
      EXPECT_FALSE(shared.contains(op.substr(0, op.find(':')))) << op;
    }
  for (auto op : operations_for_both()) {
    EXPECT_TRUE(grant_allows(grants, "main", true, op)) << op;
    EXPECT_TRUE(grant_allows(grants, "popup", true, op)) << op;
  }
}

// No operation name is passed for app commands: the window label and the origin decide alone. A
// label without a grant is refused like the pane.
TEST(Grants, AppCommandsOnlyFromAppPagesOutsideThePane) {
  const auto grants = window_grants();
  EXPECT_TRUE(app_command_allowed(grants, "main", true));
  EXPECT_TRUE(app_command_allowed(grants, "popup", true));
  EXPECT_FALSE(app_command_allowed(grants, "kavo-browser-pane", true));
  EXPECT_FALSE(app_command_allowed(grants, "kavo-browser-pane", false));
  EXPECT_FALSE(app_command_allowed(grants, "main", false));
  EXPECT_FALSE(app_command_allowed(grants, "popup", false));
  EXPECT_FALSE(app_command_allowed(grants, "unknown", true));
}

TEST(Grants, RefusalText) {
  // The command is quoted as the page sent it, with the bar, and not in the colon form of the
  // grant table.
  EXPECT_EQ(acl_refusal("plugin:window|show"), "Command plugin:window|show not allowed by ACL");
  EXPECT_EQ(acl_refusal("start_mic"), "Command start_mic not allowed by ACL");
}

// A command is translated only if it has the exact lower-case prefix, a component, one bar and an
// operation. A colon inside the operation is refused, as the result uses the colon as its
// separator, and "deep-link" fails where "deep_link" passes. An app command such as "start_mic"
// gives nullopt, which tells it apart from a component operation.
TEST(Grants, ComponentOperationNames) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"plugin:window|show", "window:show"},
      {"plugin:deep_link|get_current", "deep_link:get_current"},
      {"plugin:vault|save_store_record", "vault:save_store_record"},
      {"start_mic", std::nullopt},
      {"plugin:window", std::nullopt},
      {"plugin:|show", std::nullopt},
      {"plugin:window|", std::nullopt},
      {"plugin:window|show|x", std::nullopt},
      {"plugin:deep-link|get_current", std::nullopt},
      {"plugin:Window|show", std::nullopt},
      {"plugin:window|sh:ow", std::nullopt},
      {"Plugin:window|show", std::nullopt},
  };
  for (const auto& [cmd, want] : cases) EXPECT_EQ(component_operation_name(cmd), want) << cmd;
}

}  // namespace
