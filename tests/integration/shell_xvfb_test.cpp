// The real program under Xvfb: both page windows load the embedded UI, commands and
// events cross the bridge, the browser pane has no bridge, the schemes serve what they
// should, and closing the hub ends the process with code 0. Pages are driven through
// WebKitWebDriver (plain HTTP + JSON); windows are found with Xlib.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/json.hpp"
#include "xvfb_support.hpp"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace kavo::test;
using kavo::util::Json;

constexpr auto kStartTimeout = 90s;

TEST(ShellXvfb, PagesCommandsEventsAndSchemesThroughTheBridge) {
  DriverSession session;
  fs::create_directories(session.env.app_data() / "game-visuals");
  std::ofstream(session.env.app_data() / "game-visuals" / "cover.png") << "not really a png";
  fs::create_directories(session.env.app_data() / "game-visuals" / "game 1");
  std::ofstream(session.env.app_data() / "game-visuals" / "game 1" / "art #2?%.webp") << "webp";
  std::ofstream(session.env.app_data() / "secret.txt") << "outside the scope";

  ASSERT_EQ(session.start(), "");
  Driver& wd = *session.wd;

  // All three windows are automation browsing contexts; tell them apart by address.
  std::map<std::string, std::string> handle_of;
  ASSERT_TRUE(wait_until(
      [&] {
        handle_of.clear();
        for (auto& h : wd.handles()) {
          wd.switch_to(h);
          const auto url = wd.run("return location.href;");
          if (!url.is_string()) continue;
          const auto u = url.get<std::string>();
          if (u == "kavo://localhost/index.html?mode=hub") handle_of["main"] = h;
          if (u == "kavo://localhost/index.html?mode=overlay") handle_of["popup"] = h;
          if (u == "about:blank") handle_of["kavo-browser-pane"] = h;
        }
        return handle_of.size() == 3;
      },
      kStartTimeout))
      << "found " << handle_of.size() << " of the three windows";

  for (const std::string label : {"main", "popup"}) {
    SCOPED_TRACE(label);
    wd.switch_to(handle_of[label]);
    EXPECT_TRUE(wait_until(
        [&] {
          return wd.run(
                     "const r = document.getElementById('root');"
                     "return document.readyState === 'complete' && document.title === 'Kavo' && "
                     "r !== null && r.children.length > 0 && typeof window.__KAVO_SHELL__ === 'object';") == Json(true);
        },
        kStartTimeout))
        << "the embedded UI did not load";
  }
  wd.switch_to(handle_of["popup"]);
  EXPECT_EQ(wd.run("return document.documentElement.getAttribute('data-kavo-mode');"), Json("overlay"));

  // Audio may start without a click in the page: an audio context runs at once.
  for (const std::string label : {"main", "popup"}) {
    wd.switch_to(handle_of[label]);
    EXPECT_EQ(wd.run_async("const c = new AudioContext();"
                           "c.resume().then(() => done(c.state), e => done(String(e)));"
                           "setTimeout(() => done(c.state), 20000);"),
              Json("running"))
        << label;
  }

  // Commands: the dispatcher's answer, an unknown name, grants per window.
  struct CommandCase {
    std::string window, cmd;
    Json args, answer;
  };
  const std::vector<CommandCase> commands = {
      {"main", "diag_log", {{"line", "shell test"}}, {{"ok", nullptr}}},
      {"main", "x", Json::object(), {{"err", "Command x not found"}}},
      {"main", "plugin:app|version", Json::object(), {{"ok", "0.0.8"}}},
      {"main", "plugin:window|is_visible", {{"label", "kavo-browser-pane"}}, {{"ok", false}}},
      {"main",
       "plugin:window|no_such_op",
       Json::object(),
       {{"err", "Command plugin:window|no_such_op not allowed by ACL"}}},
      {"main", "plugin:menu|new", Json::object(), {{"err", "Command plugin:menu|new not found"}}},
      {"main",
       "plugin:window|start_dragging",
       Json::object(),
       {{"err", "Command plugin:window|start_dragging not allowed by ACL"}}},
      {"popup",
       "plugin:window|show",
       {{"label", "kavo-browser-pane"}},
       {{"err", "Command plugin:window|show not allowed by ACL"}}},
      {"popup", "plugin:window|outer_size", Json::object(), {{"ok", {{"width", 430}, {"height", 520}}}}},
      // The overlay acts on its own window only: it cannot move or read the hub.
      {"popup",
       "plugin:window|set_position",
       {{"label", "main"}, {"value", {{"x", -5000}, {"y", -5000}}}},
       {{"err", "window popup may not act on window main"}}},
      {"popup", "plugin:window|outer_position", {{"label", "main"}}, {{"err", "window popup may not act on window main"}}},
      {"popup", "plugin:window|outer_size", {{"label", "popup"}}, {{"ok", {{"width", 430}, {"height", 520}}}}},
      {"popup", "diag_log", {{"line", "from the overlay"}}, {{"ok", nullptr}}},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.window + " " + c.cmd);
    wd.switch_to(handle_of[c.window]);
    const auto answer = wd.run_async(invoke_script(c.cmd, c.args));
    EXPECT_TRUE(same_json(answer, c.answer)) << answer.dump() << " != " << c.answer.dump();
  }

  // The vault from the hub: a record saved and read back; the overlay has no vault.
  const std::string snapshot = (session.env.app_data() / "kavo-auth.stronghold").string();
  wd.switch_to(handle_of["main"]);
  const auto vault = wd.run_async(
      "const s = window.__KAVO_SHELL__, p = " + Json(snapshot).dump() +
      ";"
      "s.invoke('plugin:vault|initialize', {snapshotPath: p, password: 'pw'})"
      ".then(() => s.invoke('plugin:vault|create_client', {snapshotPath: p, client: 'kavo-auth'}))"
      ".then(() => s.invoke('plugin:vault|save_store_record', {snapshotPath: p, client: 'kavo-auth', key: 'k', "
      "value: [1, 2, 255]}))"
      ".then(() => s.invoke('plugin:vault|save', {snapshotPath: p}))"
      ".then(() => s.invoke('plugin:vault|get_store_record', {snapshotPath: p, client: 'kavo-auth', key: 'k'}))"
      ".then(v => done({ok: v}), e => done({err: e}));");
  EXPECT_TRUE(same_json(vault, {{"ok", {1, 2, 255}}})) << vault.dump();
  EXPECT_TRUE(fs::exists(snapshot));
  wd.switch_to(handle_of["popup"]);
  EXPECT_TRUE(same_json(
      wd.run_async(invoke_script("plugin:vault|initialize", {{"snapshotPath", snapshot}, {"password", "pw"}})),
      {{"err", "Command plugin:vault|initialize not allowed by ACL"}}));

  // Events: a page's emit reaches every window, the sender included; emitTo only its label.
  const std::string listen =
      "window.__got = []; window.__KAVO_SHELL__.listen('kavo://shell-test', e => window.__got.push(e))"
      ".then(() => done(true), e => done(String(e)));";
  for (const std::string label : {"main", "popup"}) {
    wd.switch_to(handle_of[label]);
    ASSERT_EQ(wd.run_async(listen), Json(true)) << label;
  }
  wd.switch_to(handle_of["main"]);
  ASSERT_EQ(
      wd.run_async("window.__KAVO_SHELL__.emit('kavo://shell-test', {n: 1}).then(() => done(true), e => done(e));"),
      Json(true));
  const Json broadcast = Json::array({{{"event", "kavo://shell-test"}, {"payload", {{"n", 1}}}}});
  for (const std::string label : {"main", "popup"}) {
    wd.switch_to(handle_of[label]);
    EXPECT_TRUE(wait_until([&] { return same_json(wd.run("return window.__got;"), broadcast); }, 30s))
        << label << " heard " << wd.run("return window.__got;").dump();
  }
  wd.switch_to(handle_of["main"]);
  ASSERT_EQ(wd.run_async("window.__KAVO_SHELL__.emitTo('popup', 'kavo://shell-test', 'only you')"
                         ".then(() => done(true), e => done(e));"),
            Json(true));
  wd.switch_to(handle_of["popup"]);
  EXPECT_TRUE(wait_until([&] { return wd.run("return window.__got.length;") == Json(2); }, 30s));
  EXPECT_TRUE(same_json(wd.run("return window.__got[1];"),
                        {{"event", "kavo://shell-test"}, {"payload", "only you"}, {"windowLabel", "popup"}}));
  wd.switch_to(handle_of["main"]);
  EXPECT_EQ(wd.run("return window.__got.length;"), Json(1));

  // A stopped listener hears nothing more (stopping twice is harmless); a handler that
  // throws does not keep the event from the others.
  wd.switch_to(handle_of["main"]);
  ASSERT_EQ(wd.run_async(R"JS(
    window.__kept = []; window.__stopped = [];
    const s = window.__KAVO_SHELL__;
    Promise.all([
      s.listen('kavo://unlisten-test', () => { throw new Error('handler fails'); }),
      s.listen('kavo://unlisten-test', e => window.__kept.push(e.payload)),
      s.listen('kavo://unlisten-test', e => window.__stopped.push(e.payload)),
    ]).then(([, , stop]) => { stop(); stop(); return s.emit('kavo://unlisten-test', 1); })
      .then(() => done(true), e => done(String(e)));)JS"),
            Json(true));
  EXPECT_TRUE(wait_until([&] { return wd.run("return window.__kept;") == Json::array({1}); }, 30s))
      << wd.run("return window.__kept;").dump();
  EXPECT_EQ(wd.run("return window.__stopped;"), Json::array());

  // A frame the bridge was not injected into can post to the handler, but without the
  // window's token its message is dropped; the page's own broadcast right after it arrives.
  wd.switch_to(handle_of["main"]);
  ASSERT_EQ(wd.run_async(R"JS(
    window.__forged = [];
    window.__KAVO_SHELL__.listen('kavo://forged-test', e => window.__forged.push(e.payload)).then(() => {
      window.addEventListener('message', m => {
        if (m.data === 'posted') window.__KAVO_SHELL__.emit('kavo://forged-test', 'legit');
      });
      const f = document.createElement('iframe');
      f.sandbox = 'allow-scripts';
      f.srcdoc = "<script>window.webkit.messageHandlers.kavo.postMessage(JSON.stringify({id: 'f.1', " +
        "cmd: 'plugin:event|emit', args: {event: 'kavo://forged-test', payload: 'forged'}}));" +
        "parent.postMessage('posted', '*');<\/script>";
      document.body.appendChild(f);
      done(true);
    }, e => done(String(e)));)JS"),
            Json(true));
  EXPECT_TRUE(wait_until([&] { return wd.run("return window.__forged.length;") == Json(1); }, 30s));
  EXPECT_EQ(wd.run("return window.__forged;"), Json::array({"legit"}));

  // The schemes: embedded files without a CSP header, scoped files only inside the scope.
  const auto fetch_status = [&](const std::string& url) {
    return wd.run_async("fetch(" + Json(url).dump() +
                        ").then(async r => done([r.status, r.headers.get('content-type'), "
                        "r.headers.get('content-security-policy'), (await r.text()).length]), e => done(String(e)));");
  };
  const auto page = fetch_status("kavo://localhost/index.html?mode=overlay");
  ASSERT_TRUE(page.is_array()) << page.dump();
  EXPECT_EQ(page[0], Json(200));
  EXPECT_EQ(page[1].get<std::string>().rfind("text/html", 0), 0u) << page.dump();
  EXPECT_EQ(page[2], Json(nullptr));
  const auto inside =
      fetch_status("kavo-file://localhost" + (session.env.app_data() / "game-visuals" / "cover.png").string());
  ASSERT_TRUE(inside.is_array()) << inside.dump();
  EXPECT_EQ(inside[0], Json(200));
  EXPECT_EQ(inside[3], Json(16));
  // The bridge's conversion of a local path gives the address the scheme serves.
  const auto converted = wd.run_async(
      "fetch(window.__KAVO_SHELL__.convertFileSrc(" +
      Json((session.env.app_data() / "game-visuals" / "game 1" / "art #2?%.webp").string()).dump() +
      ")).then(async r => done([r.status, await r.text()]), e => done(String(e)));");
  EXPECT_EQ(converted, Json::array({200, "webp"})) << converted.dump();
  const auto outside = fetch_status("kavo-file://localhost" + (session.env.app_data() / "secret.txt").string());
  ASSERT_TRUE(outside.is_array()) << outside.dump();
  EXPECT_EQ(outside[0], Json(403));

  // The browser pane: no bridge, no message handler, no access to the app's files.
  wd.switch_to(handle_of["kavo-browser-pane"]);
  EXPECT_EQ(wd.run("return typeof window.__KAVO_SHELL__;"), Json("undefined"));
  EXPECT_EQ(wd.run("return typeof (window.webkit && window.webkit.messageHandlers && "
                   "window.webkit.messageHandlers.kavo);"),
            Json("undefined"));

  wd.end();
}

// --- closing the hub -------------------------------------------------------

// Windows come and go while they are listed: a request about one that is already
// gone fails quietly instead of ending the test process (Xlib's default handler exits).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct XWindows {
  Display* display = nullptr;
  explicit XWindows(const std::string& name) {
    XSetErrorHandler(ignore_x_error);
    display = XOpenDisplay(name.c_str());
  }
  ~XWindows() {
    if (display) XCloseDisplay(display);
  }

  std::optional<::Window> find(const std::string& title, bool viewable) {
    ::Window root_return, parent;
    ::Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &n)) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        XWindowAttributes attrs{};
        const bool listed = XGetWindowAttributes(display, children[i], &attrs) != 0;
        if (listed && title == name && (!viewable || attrs.map_state == IsViewable)) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  std::vector<std::string> atoms(::Window w, const char* property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<std::string> out;
    if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      auto* list = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display, list[i]);
        out.emplace_back(name);
        XFree(name);
      }
      XFree(data);
    }
    return out;
  }

  // The first image of _NET_WM_ICON as width x height; 0 x 0 when there is none.
  std::pair<long, long> icon_size(::Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::pair<long, long> size{0, 0};
    if (XGetWindowProperty(display, w, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      if (count == 2) size = {reinterpret_cast<long*>(data)[0], reinterpret_cast<long*>(data)[1]};
      XFree(data);
    }
    return size;
  }

  // The top-level window (a child of the root) that holds the keyboard focus; 0 for none.
  ::Window focused_toplevel() {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(display, &w, &revert);
    const ::Window root = DefaultRootWindow(display);
    while (w != 0 && w != PointerRoot && w != root) {
      ::Window root_return, parent = 0;
      ::Window* children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(display, w, &root_return, &parent, &children, &n)) return 0;
      if (children) XFree(children);
      if (parent == root) return w;
      w = parent;
    }
    return 0;
  }

  void request_close(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &e);
    XFlush(display);
  }
};

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(ShellXvfb, WindowSettingsAndClosingTheHubEndsWithCodeZero) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  Child app({KAVO_APP_BINARY}, env.vars(x.display));
  ASSERT_TRUE(app.running());
  XWindows xw(x.display);
  ASSERT_NE(xw.display, nullptr);

  std::optional<::Window> hub, overlay;
  ASSERT_TRUE(wait_until(
      [&] {
        hub = xw.find("Kavo Hub", true);
        overlay = xw.find("Kavo Overlay", true);
        return hub && overlay;
      },
      kStartTimeout))
      << "the hub and overlay windows did not appear";

  // Hub: framed, maximized, not smaller than 1120 x 720.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(xw.display, *hub, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 1120);
  EXPECT_EQ(hints.min_height, 720);
  const auto hub_state = xw.atoms(*hub, "_NET_WM_STATE");
  EXPECT_TRUE(contains(hub_state, "_NET_WM_STATE_MAXIMIZED_VERT"));
  EXPECT_TRUE(contains(hub_state, "_NET_WM_STATE_MAXIMIZED_HORZ"));

  // Overlay: above others, no taskbar or pager entry, 32-bit visual for transparency.
  const auto overlay_state = xw.atoms(*overlay, "_NET_WM_STATE");
  EXPECT_TRUE(contains(overlay_state, "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(contains(overlay_state, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(contains(overlay_state, "_NET_WM_STATE_SKIP_PAGER"));
  XWindowAttributes attrs{};
  XGetWindowAttributes(xw.display, *overlay, &attrs);
  EXPECT_TRUE(attrs.override_redirect);  // no window manager stacks it under a fullscreen window
  EXPECT_EQ(attrs.depth, 32);
  EXPECT_EQ(attrs.width, 430);
  EXPECT_EQ(attrs.height, 520);

  // The hub takes the keyboard focus when it is created; the overlay does not.
  EXPECT_TRUE(wait_until([&] { return xw.focused_toplevel() == *hub; }, 10s))
      << "focus on " << xw.focused_toplevel() << ", hub " << *hub << ", overlay " << *overlay;

  // The setup hook's 32 x 32 icon on both page windows.
  for (const auto w : {*hub, *overlay})
    EXPECT_TRUE(wait_until([&] { return xw.icon_size(w) == std::make_pair(32L, 32L); }, 10s));

  // The kavomate scheme handler entry for the desktop, and the desktop's answer for the scheme.
  const auto entry = env.scheme_entry();
  EXPECT_TRUE(wait_until([&] { return fs::exists(entry); }, 10s));
  std::ifstream entry_file(entry);
  const std::string entry_text((std::istreambuf_iterator<char>(entry_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(entry_text.find("MimeType=x-scheme-handler/kavomate;"), std::string::npos) << entry_text;
  std::optional<std::string> handler;
  EXPECT_TRUE(wait_until(
      [&] {
        handler = output_of({"xdg-mime", "query", "default", "x-scheme-handler/kavomate"}, env.vars(x.display));
        return handler == entry.filename().string() + "\n";
      },
      10s))
      << (handler ? *handler : "xdg-mime failed");

  // The browser pane exists hidden.
  EXPECT_FALSE(xw.find("Kavo Browser", true));

  // Closing the overlay does not end the program; closing the hub does, with code 0.
  xw.request_close(*overlay);
  EXPECT_TRUE(wait_until([&] { return !xw.find("Kavo Overlay", true); }, 30s));
  EXPECT_FALSE(app.wait_exit(1s));
  xw.request_close(*hub);
  const auto status = app.wait_exit(60s);
  ASSERT_TRUE(status) << "the program did not end after the hub was closed";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
