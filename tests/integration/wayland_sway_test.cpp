// The real program in a Wayland session: a headless sway with XWayland. Its windows go
// through X11, so the overlay is an unmanaged X window at its corner: its pixels show
// above a fullscreen X11 window and above a fullscreen native Wayland window, the
// focus stays with that window, and the hotkeys reach the program while the X11 one is
// in front, also when a virtual keyboard sends the modifier as state only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "xvfb_support.hpp"

// After the project's headers: Xlib defines Status and other plain names as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/x_windows.hpp"  // Rect
#undef Status

namespace {

using namespace kavo::test;
using kavo::util::Json;

constexpr auto kStartTimeout = 90s;
constexpr uid_t kNobody = 65534;  // sway refuses to run as root
const std::string kWaylandWindow = std::string(kavo::test::build_paths::kSourceDir) + "/tests/integration/wayland_window.py";

// An Xauthority file with one cookie for any display.
std::string xauth_entry() {
  std::random_device device;
  std::string cookie;
  for (int i = 0; i < 16; ++i) cookie += static_cast<char>(device() & 0xff);
  std::string out;
  const auto field = [&](const std::string& bytes) {
    out += static_cast<char>(bytes.size() >> 8);
    out += static_cast<char>(bytes.size() & 0xff);
    out += bytes;
  };
  out += "\xff\xff";  // FamilyWild
  field("");
  field("");
  field("MIT-MAGIC-COOKIE-1");
  field(cookie);
  return out;
}

// A headless sway with XWayland, run as an unprivileged user when the test runs as root.
struct Sway {
  TempDir dir;
  Child bus;  // the session's bus, so no client autolaunches one that outlives the test
  Child child;
  fs::path runtime, xauthority, log;
  std::string bus_address;
  std::string wayland;  // the compositor's socket, a full path
  std::string display;  // XWayland's

  std::string start() {
    const bool root = ::geteuid() == 0;
    runtime = dir.path() / "run";
    const auto home = dir.path() / "home";
    fs::create_directories(runtime);
    fs::create_directories(home);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(runtime, fs::perms::owner_all);
    xauthority = dir.write("xauth", xauth_entry());
    fs::permissions(xauthority, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
    // sway's XWayland accepts only clients with the cookie.
    const auto wrapper = dir.write("xwayland", "#!/bin/sh\nexec Xwayland \"$@\" -auth " + xauthority.string() + "\n");
    fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const auto display_file = runtime / "display";
    const auto config = dir.write("config", "xwayland enable\n"
                                            "output HEADLESS-1 resolution 1280x800\n"
                                            "default_border none\n"
                                            "exec sh -c 'echo $DISPLAY > " + display_file.string() + "'\n");
    if (root && (::chown(runtime.c_str(), kNobody, kNobody) != 0 || ::chown(home.c_str(), kNobody, kNobody) != 0))
      return "cannot hand the session's folders to an unprivileged user";
    bus_address = "unix:path=" + (dir.path() / "bus").string();
    bus = Child({"dbus-daemon", "--session", "--nofork", "--address=" + bus_address}, {});
    if (!bus.running() || !wait_until([&] { return fs::exists(dir.path() / "bus"); }, 30s))
      return "the session bus did not start";
    // The X sockets' folder as an X server makes it, not as the unprivileged compositor would.
    const fs::path x_sockets = "/tmp/.X11-unix";
    std::error_code ec;
    if (!fs::exists(x_sockets) && fs::create_directory(x_sockets, ec))
      fs::permissions(x_sockets, fs::perms::all | fs::perms::sticky_bit, ec);
    log = dir.path() / "sway.log";
    std::vector<std::string> argv = stderr_to(log.string());
    if (root) argv.insert(argv.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    argv.insert(argv.end(), {"sway", "-c", config.string()});
    child = Child(argv, {{"HOME", home.string()},
                         {"XDG_RUNTIME_DIR", runtime.string()},
                         {"WLR_BACKENDS", "headless"},
                         {"WLR_LIBINPUT_NO_DEVICES", "1"},
                         {"WLR_RENDERER", "pixman"},
                         {"WLR_XWAYLAND", wrapper.string()},
                         {"XAUTHORITY", xauthority.string()},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""}});
    if (!child.running()) return "sway did not start";
    const bool up = wait_until(
        [&] {
          for (const auto& name : entries(runtime))
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) wayland = (runtime / name).string();
          display = read_bytes(display_file);
          while (!display.empty() && display.back() == '\n') display.pop_back();
          return !wayland.empty() && display.starts_with(":");
        },
        30s);
    if (!up) return "sway did not set up its sockets: " + read_bytes(log);
    return {};
  }

  std::map<std::string, std::string> client_vars() const {
    return {{"WAYLAND_DISPLAY", wayland},
            {"DISPLAY", display},
            {"XAUTHORITY", xauthority.string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_address}};
  }
  // What swaymsg answers, parsed.
  Json message(const std::string& type) const {
    std::string socket;
    for (const auto& name : entries(runtime))
      if (name.starts_with("sway-ipc.")) socket = (runtime / name).string();
    auto out = output_of({"swaymsg", "-s", socket, "-r", "-t", type}, {});
    return out ? Json::parse(*out, nullptr, false) : Json();
  }
  // The name of the window with the keyboard focus; empty for none.
  std::string focused() const {
    std::string name;
    std::function<void(const Json&)> walk = [&](const Json& node) {
      if (node.value("focused", false) && node.contains("name") && node["name"].is_string())
        name = node["name"].get<std::string>();
      for (const char* key : {"nodes", "floating_nodes"})
        if (node.contains(key))
          for (const auto& n : node[key]) walk(n);
    };
    walk(message("get_tree"));
    return name;
  }
  // The pixels of `r` on the output, as RGB bytes; empty when grim fails.
  std::string pixels(const Rect& r) const {
    const std::string geometry = std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                                 std::to_string(r.h);
    auto ppm = output_of({"grim", "-t", "ppm", "-g", geometry, "-"}, client_vars());
    if (!ppm) return {};
    // "P6\n<w> <h>\n255\n" then the pixels.
    std::size_t at = 0;
    for (int fields = 0; fields < 4 && at < ppm->size(); ++fields) {
      while (at < ppm->size() && std::isspace(static_cast<unsigned char>((*ppm)[at]))) ++at;
      while (at < ppm->size() && !std::isspace(static_cast<unsigned char>((*ppm)[at]))) ++at;
    }
    return ppm->substr(std::min(at + 1, ppm->size()));
  }
  // Of the pixels of `r`, the share that is not the fullscreen window's red.
  double share_not_red(const Rect& r) const {
    const auto rgb = pixels(r);
    std::size_t other = 0, all = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3, ++all)
      if (!(static_cast<unsigned char>(rgb[i]) > 240 && static_cast<unsigned char>(rgb[i + 1]) < 16 &&
            static_cast<unsigned char>(rgb[i + 2]) < 16))
        ++other;
    return all ? static_cast<double>(other) / static_cast<double>(all) : 0;
  }
};

// An X11 program (through XWayland): one red window that asks for the full screen.
class X11Game {
public:
  explicit X11Game(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~X11Game() {
    if (d_) XCloseDisplay(d_);
  }
  bool show() {
    if (!d_) return false;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 640, 480, 0, 0, 0xff0000);
    XStoreName(d_, w_, "Game");
    Atom fullscreen = XInternAtom(d_, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&fullscreen), 1);
    XMapWindow(d_, w_);
    XSync(d_, False);
    // Asked again once mapped, as SDL games do: a manager may read the property at the map only.
    const bool mapped = wait_until(
        [&] {
          XWindowAttributes a{};
          return XGetWindowAttributes(d_, w_, &a) && a.map_state == IsViewable;
        },
        30s);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w_;
    e.xclient.message_type = XInternAtom(d_, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(fullscreen);
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d_, False);
    return mapped;
  }

private:
  Display* d_;
  ::Window w_ = 0;
};

// XAUTHORITY for this process's own X connections while alive (XWayland asks for the cookie).
struct XAuthorityFor {
  std::optional<std::string> before;
  explicit XAuthorityFor(const fs::path& file) {
    if (const char* v = std::getenv("XAUTHORITY")) before = v;
    ::setenv("XAUTHORITY", file.c_str(), 1);
  }
  ~XAuthorityFor() {
    if (before)
      ::setenv("XAUTHORITY", before->c_str(), 1);
    else
      ::unsetenv("XAUTHORITY");
  }
};

// The diagnostics of the program and of sway, shown when the test fails.
struct LogOnFailure {
  fs::path app, sway;
  ~LogOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::cerr << "--- the program's diagnostics:\n" << read_bytes(app) << "--- sway's:\n" << read_bytes(sway) << "---\n";
  }
};

int count_lines(const fs::path& log, const std::string& line) {
  std::istringstream in(read_bytes(log));
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

TEST(WaylandSway, TheOverlayShowsAboveFullscreenX11AndWaylandWindowsAndTheX11OneGetsTheHotkeys) {
  Sway sway;
  const auto started = sway.start();
  ASSERT_EQ(started, "");
  Environment env;
  const LogOnFailure log{env.home.path() / "app.log", sway.log};
  auto vars = env.vars(sway.display);
  for (const auto& [k, v] : sway.client_vars()) vars[k] = v;
  auto argv = stderr_to(log.app.string());
  argv.push_back(KAVO_APP_BINARY);
  Child app(argv, vars);
  ASSERT_TRUE(app.running());

  // The overlay is an X window at the bottom-right corner, 24 px in.
  const XAuthorityFor cookie(sway.xauthority);
  XWindows windows(sway.display);
  std::optional<Rect> overlay;
  ASSERT_TRUE(wait_until(
      [&] {
        overlay = windows.rect("Kavo Overlay");
        return overlay && overlay->viewable;
      },
      kStartTimeout))
      << "the overlay did not appear as an X window";
  EXPECT_EQ(*overlay, (Rect{1280 - 430 - 24, 800 - 520 - 24, 430, 520})) << *overlay;
  ASSERT_TRUE(wait_until([&] { return fs::exists(env.scheme_entry()); }, kStartTimeout));
  EXPECT_NE(sway.focused(), "Kavo Overlay") << "the overlay took the focus";

  // The hub is mapped (sway focuses a window when it maps).
  ASSERT_TRUE(wait_until([&] { return sway.message("get_tree").dump().find("\"Kavo Hub\"") != std::string::npos; }, 30s));

  // A fullscreen X11 game: the overlay's pixels still show at its corner, the game keeps the focus.
  X11Game game(sway.display);
  ASSERT_TRUE(game.show());
  ASSERT_TRUE(wait_until([&] { return sway.focused() == "Game"; }, 30s)) << sway.message("get_tree").dump();
  ASSERT_TRUE(wait_until([&] { return sway.share_not_red({0, 0, 200, 200}) == 0.0; }, 30s))
      << "the game did not cover the screen";
  // Most of the overlay is transparent: its orb and hint are what show.
  const auto above = [&] { return wait_until([&] { return sway.share_not_red(*overlay) > 0.01; }, 10s); };
  EXPECT_TRUE(above()) << "above the X11 game: " << sway.share_not_red(*overlay);

  // The hotkeys while it is in front: Ctrl pressed as a key, then Ctrl as state only.
  const auto keys = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"wtype", "-s", "400"});  // XWayland drops a key sent right after the keymap
    return output_of(args, sway.client_vars()).has_value();
  };
  ASSERT_TRUE(keys({"-P", "Control_L", "-P", "space", "-s", "150", "-p", "space", "-p", "Control_L"}));
  EXPECT_TRUE(wait_until([&] { return count_lines(log.app, "[hotkey] keyup press_id=press-0") == 1; }, 10s));
  EXPECT_EQ(sway.focused(), "Game") << "after the first press";
  ASSERT_TRUE(keys({"-M", "ctrl", "-P", "space", "-s", "150", "-p", "space", "-m", "ctrl"}));
  EXPECT_TRUE(wait_until([&] { return count_lines(log.app, "[hotkey] keyup press_id=press-1") == 1; }, 10s));
  EXPECT_EQ(count_lines(log.app, "[hotkey] keydown press_id=press-1"), 1);
  EXPECT_EQ(sway.focused(), "Game");

  // A fullscreen native Wayland game in front instead.
  Child native({"/usr/bin/python3", kWaylandWindow}, {{"WAYLAND_DISPLAY", fs::path(sway.wayland).filename().string()},
                                                     {"XDG_RUNTIME_DIR", sway.runtime.string()},
                                                     {"GDK_BACKEND", "wayland"},
                                                     {"DBUS_SESSION_BUS_ADDRESS", sway.bus_address}});
  ASSERT_TRUE(wait_until([&] { return sway.focused() == "WaylandGame"; }, 30s)) << sway.message("get_tree").dump();
  ASSERT_TRUE(wait_until([&] { return sway.share_not_red({0, 0, 200, 200}) == 0.0; }, 30s));
  EXPECT_TRUE(above()) << "above the Wayland game: " << sway.share_not_red(*overlay);
  EXPECT_EQ(sway.focused(), "WaylandGame");
}

}  // namespace

namespace {

// A Wayland session without XWayland for the program: no X display, so no hotkeys, and
// the overlay says so instead of advertising the combination.
TEST(WaylandSway, WithoutAnXDisplayTheOverlaySaysTheHotkeysAreOff) {
  Sway sway;
  const auto started = sway.start();
  ASSERT_EQ(started, "");
  Environment env;
  const LogOnFailure log{env.home.path() / "app.log", sway.log};
  TargetedApp app;
  app.launcher = stderr_to(log.app.string());
  auto vars = sway.client_vars();
  vars["DISPLAY"] = "";
  ASSERT_EQ(app.start(sway.display, env, {"--automation"}, vars), "");
  ASSERT_EQ(app.wd->attach(), "");
  ASSERT_TRUE(wait_until([&] { return app.wd->find_page("kavo://localhost/index.html?mode=overlay").has_value(); },
                         kStartTimeout))
      << "no overlay page";
  const auto tooltip = [&] {
    const auto text = app.wd->run("const t = document.querySelector('.concept-orb-tooltip');"
                                  "return t ? t.textContent : null;");
    return text.is_string() ? text.get<std::string>() : std::string();
  };
  EXPECT_TRUE(wait_until([&] { return tooltip() == "Hotkeys off: no X display"; }, 30s)) << tooltip();
  EXPECT_EQ(count_lines(log.app, "[hotkey] LL keyboard hook install FAILED"), 1);
  app.wd->end();
}

}  // namespace
