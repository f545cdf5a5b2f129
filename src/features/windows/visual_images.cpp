/*
 * Lists the built-in overlay avatars and handles file picks: a game executable is answered by its
 * path, an image is first copied into the app's data folder. Picks go through pick_one; the image
 * then passes to copy_visual_image, which takes its file name from visual_copy_name, and
 * remove_visual_copy later finds the copy by that name. A dialog that yields no path is answered
 * with JSON null, not with an error.
 */
#include "features/windows/visual_images.hpp"

#include <array>

#include "runtime/channel.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace kavo::windows {

using namespace platform::shell;
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kAvatarStates = {"idle",  "listening", "thinking", "speaking",
                                                           "muted", "error",     "offline"};
// Lower case and without a dot, because visual_copy_name compares after cutting the dot and
// lowering the case. The dialog filter in select_visual_image repeats this list and has to be kept
// in step, or users could pick files that are then refused.
constexpr std::array<std::string_view, 5> kImageExtensions = {"png", "jpg", "jpeg", "webp", "gif"};

std::string path_text(const fs::path& p) { return util::utf8_lossy(p.native()); }

// The dialog's answer, awaited without holding a thread.
runtime::Task<std::optional<fs::path>> pick_one(App& app, std::string title, FileFilter filter,
                                               std::optional<fs::path> start_folder = std::nullopt) {
  auto executor = co_await boost::asio::this_coro::executor;
  // Room for one answer lets the callback deliver without waiting, even before receive() is
  // awaited. The callback holds its own copy of the channel and does not touch this coroutine's
  // locals.
  runtime::Channel<std::optional<fs::path>> answer(executor, 1);
  std::vector<FileFilter> filters{std::move(filter)};
  app.pick_file(std::move(title), std::move(filters), std::move(start_folder),
                [answer](std::optional<fs::path> chosen) { (void)answer.try_send(std::move(chosen)); });
  auto got = co_await answer.receive();
  // A channel that ends without an answer counts as nothing chosen.
  if (!got) co_return std::nullopt;
  co_return std::move(*got);
}

}  // namespace

// Two entries for each state, the orb before the cat, 14 in all. The state "idle" gives
// "classic-orb:idle" and "cat:idle", the second with the path assets/overlay/cat/idle.gif.
std::vector<OverlayAsset> overlay_avatar_catalog() {
  std::vector<OverlayAsset> out;
  for (auto state : kAvatarStates) {
    const std::string s(state);
    out.push_back({"classic-orb:" + s, "css", "Classic Orb — " + s, s, ""});
    out.push_back({"cat:" + s, "gif", "Cat — " + s, s, "assets/overlay/cat/" + s + ".gif"});
  }
  return out;
}

CommandResult overlay_assets_list(App&) {
  Json list = Json::array();
  for (const auto& a : overlay_avatar_catalog()) {
    Json item = Json::object();
    item["id"] = a.id;
    item["kind"] = a.kind;
    item["label"] = a.label;
    item["state"] = a.state;
    item["path"] = a.path;
    list.push_back(std::move(item));
  }
  return list;
}

std::expected<std::string, std::string> visual_copy_name(const fs::path& picked, std::uint64_t unix_ms,
                                                         std::uint64_t number) {
  const std::string ext_raw = picked.extension().native();
  // The extension includes its dot, so a size below 2 covers both "photo" and "photo.". A file
  // named just ".png" has no extension by the library's rules and is refused too.
  if (ext_raw.size() < 2 || !util::is_utf8(ext_raw)) return std::unexpected(std::string("unsupported_image_type"));
  const std::string ext = util::ascii_lower(ext_raw.substr(1));
  bool accepted = false;
  for (auto e : kImageExtensions) accepted = accepted || ext == e;
  if (!accepted) return std::unexpected(std::string("unsupported_image_type"));
  std::string stem = picked.stem().native();
  // A stem that is not UTF-8 is replaced, not refused: path_text would alter such bytes, and the
  // path given to the page would no longer name the file.
  if (stem.empty() || !util::is_utf8(stem)) stem = "visual";
  // Picking "Cat.PNG" at time 1700000000000 with number 3 gives "1700000000000-3-Cat.png".
  return std::to_string(unix_ms) + "-" + std::to_string(number) + "-" + stem + "." + ext;
}

std::expected<fs::path, std::string> copy_visual_image(const fs::path& picked, const fs::path& data_dir,
                                                       VisualCopyCounter& counter, std::uint64_t unix_ms) {
  // The type is checked before anything is created or counted.
  if (auto probe = visual_copy_name(picked, 0, 0); !probe) return std::unexpected(probe.error());
  const fs::path folder = data_dir / kVisualsFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  // fetch_add gives each call its own number, so two copies of the same picture within one
  // millisecond get different names. A copy that fails afterwards still uses up its number.
  const std::uint64_t number = counter.next.fetch_add(1);
  auto name = visual_copy_name(picked, unix_ms, number);
  if (!name) return std::unexpected(name.error());
  const fs::path target = folder / *name;
  fs::copy_file(picked, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  return target;
}

bool remove_visual_copy(const fs::path& data_dir, std::string_view path) {
  // Only the last component counts, after either kind of slash: "/tmp/a.png" and "a.png" both mean
  // a.png in the visuals folder, so the directory part of `path` never decides what is removed.
  const auto cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // These names would point at the folder itself or its parent instead of an entry in it.
  if (name.empty() || name == "." || name == "..") return false;
  const fs::path folder = data_dir / kVisualsFolder;
  // Needs no test after the status calls: on an error or a missing entry they return a type that
  // is neither directory nor regular, which ends in false.
  std::error_code ec;
  // Only plain files directly inside the real folder; a link is never followed or removed.
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return false;
  const fs::path target = folder / fs::path(std::string(name));
  if (fs::symlink_status(target, ec).type() != fs::file_type::regular) return false;
  return fs::remove(target, ec) && !ec;
}

runtime::Task<CommandResult> select_game_executable(App& app, std::optional<std::string> title,
                                                    std::optional<std::string> filter_label,
                                                    std::optional<std::string> start_folder) {
  // Windows programs (run through Wine) and native ones.
  FileFilter filter{filter_label.value_or("Game executable"), {"exe"}, true};
  std::optional<fs::path> folder;
  // An empty text is treated like a missing one, leaving the dialog without a start folder.
  if (start_folder && !start_folder->empty()) folder = fs::path(*start_folder);
  auto pick = pick_one(app, title.value_or("Select the game's .exe"), std::move(filter), std::move(folder));
  auto chosen = co_await std::move(pick);
  if (!chosen) co_return Json(nullptr);
  co_return Json(path_text(*chosen));
}

runtime::Task<CommandResult> select_visual_image(App& app, std::shared_ptr<VisualCopyCounter> counter,
                                                 std::optional<std::string> title,
                                                 std::optional<std::string> filter_label) {
  FileFilter filter{filter_label.value_or("Images"), {"png", "jpg", "jpeg", "webp", "gif"}};
  auto pick = pick_one(app, title.value_or("Select an image"), std::move(filter));
  auto chosen = co_await std::move(pick);
  if (!chosen) co_return Json(nullptr);
  // The picked file is only read, and the page receives the path of the copy, so moving or
  // deleting the original later does not affect it.
  auto copy = copy_visual_image(*chosen, app.app_data_dir(), *counter, util::now_unix_ms());
  if (!copy) co_return std::unexpected(copy.error());
  co_return Json(path_text(*copy));
}

CommandResult remove_visual_image_copy(App& app, std::string path) {
  return Json(remove_visual_copy(app.app_data_dir(), path));
}

}  // namespace kavo::windows
