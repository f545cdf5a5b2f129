// The application configuration a shell backend is built from: identity,
// windows, per-window grants, embedded assets, file scopes and plugin settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"

namespace kavo::platform::shell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
  std::string label;
  std::string url;  // an embedded page ("index.html?mode=hub") or an absolute URL
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool create = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool focus = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<std::string> parent;  // owner window label
  std::optional<Rgba> background_color;
  std::string browser_args;  // extra engine arguments of the window's web view
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string authors;
  std::string description;
  std::string package_name;
};

// One embedded file: its absolute path key ("/index.html") and one brotli stream.
// The generated table is sorted by key; serve it through lookup_asset.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

// Roots under which the scoped file protocol serves files (any depth); check
// requests with resolve_scoped_file.
struct FileScope {
  std::filesystem::path root;
};

// A document a page may hand to the save dialog: its one file name, its type and the
// most bytes it may have. Pages name no path; the user picks the place in the dialog.
struct SaveableFile {
  std::string name;
  std::string mime_type;
  std::size_t max_bytes = 0;
};

struct PluginSettings {
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> update_endpoints;
  std::string update_public_key;
};

// A window's grant: the shell component operations it may call from the app's
// own pages ("window:show"; names and checks in config/grants.hpp).
struct Grant {
  std::string window;
  std::vector<std::string> operations;
  // Other windows its window operations may name as their `label`; without one here a
  // page acts on its own window only.
  std::vector<std::string> other_windows;
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::vector<Grant> grants;
  std::span<const EmbeddedAsset> assets;
  std::vector<FileScope> file_scopes;
  std::vector<SaveableFile> saveable_files;
  PluginSettings plugins;
  Icon default_icon;
};

}  // namespace kavo::platform::shell
