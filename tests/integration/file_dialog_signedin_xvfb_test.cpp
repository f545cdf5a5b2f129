// The real GTK file dialog of the test build, which shows whenever the tests name no canned
// answers: signed in against the fake backend, a library game's profile asks for its
// executable, the dialog opens on the X server, and keys typed through XTest (the path, then
// Enter) choose the file, which the game is then bound to.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kavo_build_settings.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kUser = "user_test_1";
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr auto kDialogTitle = "Select the game's .exe";

std::string js(const std::string& text) { return Json(text).dump(); }

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The X server as a person at the keyboard: finds a top-level window by title, gives it the
// focus and types into it through XTest.
class Keyboard {
public:
  explicit Keyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) { XSetErrorHandler(ignore_errors); }
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool ok() const { return d_ != nullptr; }

  // A mapped top-level window whose title is `title`.
  std::optional<::Window> shown(const std::string& title) {
    ::Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, root, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<::Window> found;
    const Atom utf8 = XInternAtom(d_, "UTF8_STRING", False), net_name = XInternAtom(d_, "_NET_WM_NAME", False);
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, children[i], net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
              Success &&
          data) {
        if (title == reinterpret_cast<const char*>(data)) found = children[i];
        XFree(data);
      }
    }
    if (children) XFree(children);
    return found;
  }

  void focus(::Window w) {
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
  }

  // Types `text` (printable ASCII) with the keys and Shift levels of the server's keymap.
  bool type(const std::string& text) {
    for (const unsigned char c : text) {
      const KeySym sym = c == '/' ? XK_slash : static_cast<KeySym>(c);  // Latin-1 keysyms are their code
      const KeyCode code = XKeysymToKeycode(d_, sym);
      if (code == 0) return false;
      const bool shift = XkbKeycodeToKeysym(d_, code, 0, 0) != sym;
      if (shift) press(XK_Shift_L, true);
      tap(code);
      if (shift) press(XK_Shift_L, false);
    }
    return true;
  }

  void key(KeySym sym) { tap(XKeysymToKeycode(d_, sym)); }

private:
  void tap(KeyCode code) {
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    XSync(d_, False);
  }
  void press(KeySym sym, bool down) {
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down ? True : False, CurrentTime);
    XSync(d_, False);
  }

  Display* d_;
};

class FileDialogSignedInXvfb : public FakeBackendXvfbTest {
protected:
  void SetUp() override {
    FakeBackendXvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    vars = opener.vars();
    // The tests' canned answers stay off, as in a hand-run, whatever the environment holds.
    vars.erase(std::string(kavo::platform::gtk::kTestFilePicksVar));
    ASSERT_EQ(vars.count(std::string(kavo::platform::gtk::kTestFilePicksVar)), 0u);
    app.emplace();
    ASSERT_EQ(start_on_hub(*app, x.display, home, vars), "");
    ASSERT_EQ(wait_for_sign_in_screen(*app->wd), "");
    const auto env = program_env(home, x.display, vars);
    ASSERT_EQ(sign_in_from_screen(*app->wd, opener, port, "ticket-dialog-" + std::to_string(++tickets), kUser, env), "");
    ASSERT_TRUE(app->wd->find_page(kHub).has_value()) << "no hub page after sign-in";
    ASSERT_EQ(wait_for_signed_in_hub(*app->wd), "") << page_text();
  }

  // A real click through WebDriver on the first element matching `css`.
  void click(const std::string& css) {
    ASSERT_TRUE(wait_for_page("return document.querySelector(" + js(css) + ") !== null;")) << "no " << css << ": " << page_text();
    const auto found = app->wd->call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    ASSERT_TRUE(found.is_object() && found.contains(kElementKey)) << found.dump();
    const auto answer = app->wd->call("POST", "/element/" + found[kElementKey].get<std::string>() + "/click");
    ASSERT_TRUE(answer.is_null() || !answer.contains("error")) << css << ": " << answer.dump();
  }

  Json entry(const std::string& id) {
    return run("return window.__KAVO_GAMES_PROBE__.entries().find((e) => e.id === " + js(id) + ") ?? null;");
  }

  Environment home;
};

TEST_F(FileDialogSignedInXvfb, APathTypedIntoTheRealDialogBindsTheGamesExecutable) {
  TempDir games;
  const auto exe = games.path() / "portal2.exe";
  fs::copy_file("/bin/true", exe);
  fs::permissions(exe, fs::perms::owner_all);

  const auto added = app->wd->run_async(
      "window.__KAVO_GAMES_PROBE__.addFirstResult('Portal 2').then((id) => done({ok: id}), (e) => done({err: String(e)}));");
  ASSERT_EQ(added, (Json{{"ok", "portal-2"}}));
  click(".kavo-hub-sidebar__game[data-game-id=\"portal-2\"] .kavo-hub-sidebar__game-row");
  ASSERT_TRUE(wait_for_page("return document.querySelector('[data-testid=\"game-profile\"][data-game-id=\"portal-2\"]') !== null;"))
      << page_text();
  // The profile's "Set executable" button, marked for the driver's click.
  const std::string button = "[...document.querySelectorAll('[data-testid=\"game-profile\"] button')]"
                             ".find((b) => b.textContent.trim() === 'Set executable')";
  ASSERT_TRUE(wait_for_page("return " + button + " !== undefined;")) << page_text();
  run(button + ".setAttribute('data-dialog-test', 'set-exe');");
  click("[data-dialog-test=\"set-exe\"]");

  Keyboard keys(x.display);
  ASSERT_TRUE(keys.ok());
  std::optional<::Window> dialog;
  ASSERT_TRUE(wait_until([&] { return (dialog = keys.shown(kDialogTitle)).has_value(); }, 30s))
      << "no file dialog titled " << kDialogTitle;
  keys.focus(*dialog);
  // A leading "/" opens the dialog's location field; Enter chooses what it names.
  ASSERT_TRUE(keys.type(exe.string()));
  keys.key(XK_Return);

  ASSERT_TRUE(wait_until([&] { return !keys.shown(kDialogTitle).has_value(); }, 30s)) << "the dialog stayed open";
  const Json launch{{"kind", "executable"}, {"path", exe.string()}};
  ASSERT_TRUE(wait_until([&] { return entry("portal-2").value("launchTarget", Json()) == launch; }, 30s))
      << entry("portal-2").dump();
  const auto bindings = entry("portal-2")["processBindings"];
  ASSERT_TRUE(bindings.is_array() && !bindings.empty()) << bindings.dump();
  EXPECT_EQ(bindings.back().value("executableName", std::string()), "portal2.exe") << bindings.dump();
  EXPECT_EQ(bindings.back().value("source", std::string()), "manual_exe") << bindings.dump();
  EXPECT_TRUE(wait_for_page("return [...document.querySelectorAll('[data-testid=\"game-profile\"] button')]"
                            ".some((b) => b.textContent.trim() === 'Change executable');"))
      << page_text();
}

}  // namespace
