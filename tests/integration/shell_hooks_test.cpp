// The GTK shell from the application's side: run_shell in a forked copy of this
// test under Xvfb, with hooks that report every window event, command and native
// event on a pipe. A worker thread drives windows and pages from off the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "features/app_config/app_config.hpp"
#include "app/embedded_assets.hpp"
#include "platform/posix/paths.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "util/json.hpp"
#include "xvfb_support.hpp"
#include "platform/shell/command_call.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace {

using namespace kavo::test;
using namespace kavo::platform::shell;
using kavo::util::Json;

const char* kind_name(WindowEventKind k) {
  switch (k) {
    case WindowEventKind::CloseRequested:
      return "CloseRequested";
    case WindowEventKind::Destroyed:
      return "Destroyed";
    case WindowEventKind::Moved:
      return "Moved";
    case WindowEventKind::Resized:
      return "Resized";
    case WindowEventKind::Focused:
      return "Focused";
    case WindowEventKind::Unfocused:
      return "Unfocused";
    case WindowEventKind::MoveEnded:
      return "MoveEnded";
    case WindowEventKind::PageGone:
      return "PageGone";
  }
  return "?";
}

// What the page reported through harness_report, by its "what".
class Reports {
public:
  void add(const std::string& what) {
    std::lock_guard lock(mutex_);
    seen_.insert(what);
  }
  bool has(const std::string& what) {
    std::lock_guard lock(mutex_);
    return seen_.contains(what);
  }

private:
  std::mutex mutex_;
  std::set<std::string> seen_;
};

// Presses at (x, y), lets `grab` start the drag and moves the pointer by (dx, dy); the button
// is released once `arrived` says the window is there (or after 10 s).
void press_and_drag(const std::string& display, int x, int y, int dx, int dy, const std::function<void()>& grab,
                    const std::function<bool()>& arrived) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(200ms);  // a page asks for the drag after it saw the press
  grab();
  for (int i = 1; i <= 5; ++i) {
    XTestFakeMotionEvent(d, -1, x + dx * i / 5, y + dy * i / 5, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(50ms);
  }
  // The move follows the pointer from the press: on a loaded machine the grab may have missed
  // the steps, so the last position is given again until the window is there.
  for (int tries = 0; tries < 20 && !arrived(); ++tries) {
    XTestFakeMotionEvent(d, -1, x + dx, y + dy, CurrentTime);
    XSync(d, False);
    wait_until(arrived, 500ms);
  }
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

// The top-level window under the screen point (x, y), as the pointer sees it.
unsigned long window_at(const std::string& display, int x, int y) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  const ::Window root = DefaultRootWindow(d);
  XWarpPointer(d, None, root, 0, 0, 0, 0, x, y);
  XSync(d, False);
  ::Window root_return = 0, child = 0;
  int rx, ry, wx, wy;
  unsigned mask;
  XQueryPointer(d, root, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
  XCloseDisplay(d);
  return child;
}

// The child: the shell with reporting hooks. Exit code: what run_shell answered.
int run_harness(int fd, const std::string& display, const std::map<std::string, std::string>& env) {
  for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  auto context = kavo::app_config::generated_app_context(
      kavo::app::embedded_assets(), {kavo::platform::posix::executable_dir(),
                                     kavo::platform::posix::xdg_app_data_dir(kavo::app_config::kIdentifier)});
  if (!context) return 90;
  // A window that is never shown, to be closed while it has no native window yet.
  kavo::platform::shell::WindowConfig hidden;
  hidden.label = "hidden";
  hidden.url = "about:blank";
  hidden.title = "Hidden";
  hidden.visible = false;
  context->windows.push_back(hidden);
  const auto out = [fd](std::string line) {
    line += '\n';
    (void)!::write(fd, line.data(), line.size());
  };
  auto reports = std::make_shared<Reports>();
  auto page_ready = std::make_shared<std::atomic<bool>>(false);
  // Every window event the hook saw, as its line without "event ".
  auto events = std::make_shared<Reports>();

  const auto drive = [=](App& app) {
    auto main = app.window("main");
    auto popup = app.window("popup");
    if (!main || !popup) return out("error windows missing");
    const auto until = [](const std::function<bool()>& f) { return wait_until(f, 60s); };
    if (!until([&] {
          (void)main->eval("window.__KAVO_SHELL__ && window.__KAVO_SHELL__.invoke('harness_ready', {});");
          std::this_thread::sleep_for(200ms);
          return page_ready->load();
        }))
      return out("error page never ready");

    // Window operations from a worker thread.
    (void)popup->set_position({200, 150});
    (void)popup->set_size({300, 200});
    until([&] {
      auto p = popup->outer_position();
      auto s = popup->outer_size();
      return p && s && *p == Position{200, 150} && *s == Size{300, 200};
    });
    // The shell reports them on the UI thread, after the window already answers the new values.
    until([&] { return events->has("popup Moved 200 150 0 0") && events->has("popup Resized 0 0 300 200"); });

    // A native drag of the overlay, ended by releasing the button.
    press_and_drag(
        display, 250, 170, 60, 40,
        [&] {
          if (auto st = popup->start_dragging(); !st) out("error start_dragging " + st.error());
        },
        [&] {
          auto p = popup->outer_position();
          return p && *p == Position{260, 190};
        });

    // Click-through: with an empty input shape the pointer finds the window below.
    const auto handle = popup->native_handle().value_or(0);
    (void)popup->set_ignore_cursor_events(true);
    const bool through = wait_until([&] { return window_at(display, 300, 250) != handle; }, 10s);
    (void)popup->set_ignore_cursor_events(false);
    const bool back = wait_until([&] { return window_at(display, 300, 250) == handle; }, 10s);
    out(std::string("click-through ") + (through ? "passes" : "blocked") + " " + (back ? "restored" : "stuck"));

    // A place off every screen (a saved one, a stale corner) is kept inside the work area.
    (void)popup->set_position({-249, -411});
    until([&] { return events->has("popup Moved 0 0 0 0"); });
    if (auto p = popup->outer_position()) out("off-screen kept at " + std::to_string(p->x) + " " + std::to_string(p->y));
    (void)popup->set_position({1200, 700});
    until([&] { return events->has("popup Moved 980 600 0 0"); });
    if (auto p = popup->outer_position()) out("past the corner kept at " + std::to_string(p->x) + " " + std::to_string(p->y));

    // Events to the page and to native listeners, a reply from another thread, a page broadcast.
    (void)main->eval(
        "const s = window.__KAVO_SHELL__;"
        "s.listen('kavo://harness', e => s.invoke('harness_report', {what: 'heard', payload: e.payload}))"
        ".then(() => s.invoke('harness_report', {what: 'listening'}));");
    until([&] { return reports->has("listening"); });
    (void)app.emit("kavo://harness", Json{{"from", "worker"}});
    (void)main->eval(
        "const s2 = window.__KAVO_SHELL__;"
        "s2.invoke('harness_async', {}).then(v => s2.invoke('harness_report', {what: 'async', value: v}),"
        " e => s2.invoke('harness_report', {what: 'async-error', value: e}));"
        "s2.invoke('harness_dropped', {}).catch(e => s2.invoke('harness_report', {what: 'dropped', value: e}));"
        "s2.invoke('plugin:deep_link|get_current', {}).then(v => s2.invoke('harness_report', {what: 'links', value: "
        "v}));"
        "s2.emit('kavo://from-page', {n: 2});");
    until([&] {
      return reports->has("heard") && reports->has("async") && reports->has("dropped") && reports->has("links");
    });

    // A page in the browser pane asking to close its window does not end the pane.
    if (auto pane = app.window("kavo-browser-pane")) {
      (void)pane->show();
      (void)pane->eval("window.close();");
      const bool closed = wait_until([&] { return app.window("kavo-browser-pane") == nullptr; }, 3s);
      out(std::string("pane ") + (closed ? "closed" : "kept"));
      (void)pane->hide();
    }

    // Focusing a hidden window only asks for focus: it stays hidden.
    if (auto hidden = app.window("hidden")) {
      const bool focused = hidden->set_focus().has_value();
      const auto visible = hidden->is_visible();
      out(std::string("hidden focus ") + (focused ? "ok " : "error ") + (visible && *visible ? "shown" : "hidden"));
    }

    // Closing a window that was never shown closes it like any other.
    if (auto hidden = app.window("hidden")) {
      const auto st = hidden->close();
      const bool gone = wait_until([&] { return app.window("hidden") == nullptr; }, 10s);
      out(std::string("hidden ") + (st ? "ok " : "error ") + (gone ? "closed" : "kept"));
    }

    (void)main->close();
  };

  Hooks hooks;
  hooks.on_window_event = [out, events](App& app, const WindowEvent& e) {
    const auto line = e.label + " " + kind_name(e.kind) + " " + std::to_string(e.position.x) + " " +
                      std::to_string(e.position.y) + " " + std::to_string(e.size.width) + " " +
                      std::to_string(e.size.height);
    events->add(line);
    out("event " + line);
    if (e.label == "main" && e.kind == WindowEventKind::CloseRequested) app.exit(7);
  };
  hooks.setup = [=](App& app) -> Status {
    std::string labels;
    for (auto& l : app.window_labels()) labels += l + ",";
    out("setup " + labels);
    app.listen("kavo://harness", [out](const Json& p) { out("native-harness " + kavo::util::write_compact(p)); });
    app.listen("kavo://from-page", [out](const Json& p) { out("native-from-page " + kavo::util::write_compact(p)); });
    std::thread([&app, drive] { drive(app); }).detach();
    return {};
  };
  hooks.dispatch = [=](App&, CommandCall& call) -> bool {
    const Json& args = std::get<Json>(call.body);
    if (call.name == "harness_ready") {
      page_ready->store(true);
    } else if (call.name == "harness_report") {
      out("report " + kavo::util::write_compact(args));
      reports->add(args.value("what", std::string()));
    } else if (call.name == "harness_async") {
      std::thread([reply = call.reply] { reply(Json{{"thread", "worker"}}); }).detach();
      return true;
    } else if (call.name == "harness_dropped") {
      return true;  // the reply is dropped unanswered
    } else {
      return false;
    }
    call.reply(Json(nullptr));
    return true;
  };
  kavo::platform::gtk::ShellOptions options;
  options.argv = {"harness", "kavomate://auth/callback?ticket=t", "--flag"};
  options.on_started = [out](App& app) { out("started " + std::to_string(app.window_labels().size())); };
  return kavo::platform::gtk::run_shell(*context, std::move(hooks), std::move(options));
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t index_of(const std::vector<std::string>& lines, const std::string& prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return lines.size();
}

TEST(ShellHooks, WindowEventsCommandsAndEventsFromTheApplicationSide) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  const auto vars = env.vars(x.display);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);  // web processes must not hold it open
  Child harness([&] {
    ::close(fds[0]);
    return run_harness(fds[1], x.display, vars);
  });
  ::close(fds[1]);
  ASSERT_GT(harness.pid(), 0);

  std::string text;
  std::optional<int> status;
  const auto end = std::chrono::steady_clock::now() + 180s;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      const auto n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<std::size_t>(n));
        continue;
      }
    }
    if ((status = harness.wait_exit(0ms))) break;
  }
  ::close(fds[0]);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const auto nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  std::string all;
  for (auto& l : lines) all += l + "\n";

  ASSERT_TRUE(status) << "the shell did not end\n" << all;
  ASSERT_TRUE(WIFEXITED(*status)) << all;
  EXPECT_EQ(WEXITSTATUS(*status), 7) << "run_shell answers the code of exit()\n" << all;
  EXPECT_EQ(index_of(lines, "error"), lines.size()) << all;

  // Start-up order: the App before its windows, then the setup hook with all three.
  EXPECT_LT(index_of(lines, "started 0"), index_of(lines, "setup main,popup,kavo-browser-pane,hidden,")) << all;
  EXPECT_LT(index_of(lines, "setup "), index_of(lines, "report ")) << all;

  // Window operations from a worker thread and the events they cause.
  EXPECT_TRUE(has_line(lines, "event popup Moved 200 150 0 0")) << all;
  EXPECT_TRUE(has_line(lines, "event popup Resized 0 0 300 200")) << all;
  EXPECT_TRUE(has_line(lines, "event popup MoveEnded 260 190 300 200")) << all;
  EXPECT_TRUE(has_line(lines, "event popup Moved 260 190 0 0")) << all;

  EXPECT_TRUE(has_line(lines, "click-through passes restored")) << all;
  EXPECT_TRUE(has_line(lines, "off-screen kept at 0 0")) << all;
  EXPECT_TRUE(has_line(lines, "past the corner kept at 980 600")) << all;  // 1280 x 800 less 300 x 200
  EXPECT_TRUE(has_line(lines, "pane kept")) << all;
  EXPECT_TRUE(has_line(lines, "hidden focus ok hidden")) << all;
  EXPECT_TRUE(has_line(lines, "hidden ok closed")) << all;
  EXPECT_LT(index_of(lines, "event hidden CloseRequested"), index_of(lines, "event hidden Destroyed")) << all;
  EXPECT_LT(index_of(lines, "event hidden Destroyed"), lines.size()) << all;

  // Events, replies and broadcasts.
  EXPECT_TRUE(has_line(lines, R"(report {"what":"heard","payload":{"from":"worker"}})")) << all;
  EXPECT_TRUE(has_line(lines, R"(native-harness {"from":"worker"})")) << all;
  EXPECT_TRUE(has_line(lines, R"(report {"what":"async","value":{"thread":"worker"}})")) << all;
  EXPECT_TRUE(has_line(lines, R"(report {"what":"dropped","value":"command harness_dropped ended without an answer"})"))
      << all;
  EXPECT_TRUE(has_line(lines, R"(native-from-page {"n":2})")) << all;
  EXPECT_TRUE(has_line(lines, R"(report {"what":"links","value":["kavomate://auth/callback?ticket=t"]})")) << all;

  // Closing the hub: the close request, then the window goes.
  EXPECT_LT(index_of(lines, "event main CloseRequested"), index_of(lines, "event main Destroyed")) << all;
  EXPECT_LT(index_of(lines, "event main Destroyed"), lines.size()) << all;
}

}  // namespace
