// Global shortcuts through a desktop portal: a fake GlobalShortcuts portal (a small
// python3-dbus service) on a session bus of the test's own.
#include "platform/portal/portal_shortcuts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace kavo::platform::portal {
namespace {

using namespace std::chrono_literals;
using input::GlobalShortcut;
using util::Json;

// Taken from the source folder, so the tests do not depend on the folder they are started in.
const std::string kFakePortal = std::string(test::build_paths::kSourceDir) + "/tests/platform/portal/fake_portal.py";

// A session bus in a temp folder, and on demand the fake portal on it.
class PortalBus {
public:
  PortalBus() {
    const auto socket = dir_.path() / "bus";
    address = "unix:path=" + socket.string();
    bus_ = test::Child({"dbus-daemon", "--session", "--nofork", "--address=" + address}, {});
    // The daemon creates the socket file when it starts to listen, so the file's appearance shows
    // that clients can connect. Tests assert `up` first, since it stays false if the daemon dies
    // or the socket is not there within 30 seconds.
    up = bus_.running() && test::wait_until([&] { return std::filesystem::exists(socket); }, 30s);
  }
  // A running python process does not yet own its bus name, so the bus itself is asked until it
  // reports an owner. gdbus prints a reply as a tuple, hence "(true,)". A failed call gives an
  // empty string and is simply tried again.
  bool start_portal() {
    portal_ = test::Child({"/usr/bin/python3", kFakePortal}, {{"DBUS_SESSION_BUS_ADDRESS", address}});
    return portal_.running() &&
           test::wait_until([&] { return call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus.NameHasOwner", {"org.freedesktop.portal.Desktop"}) ==
                                         "(true,)"; },
                            30s);
  }
  // What `gdbus call` prints for the call, without its newline; empty when it fails.
  std::string call(const std::string& dest, const std::string& path, const std::string& method,
                   const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"gdbus", "call", "--address", address, "--dest", dest,
                                     "--object-path", path, "--method", method};
    // Arguments follow the method name, each as an argv element of its own, so no shell quoting is
    // needed.
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = test::output_of(argv, {});
    if (!out) return {};
    while (!out->empty() && out->back() == '\n') out->pop_back();
    return *out;
  }
  std::string control(const std::string& method, const std::vector<std::string>& args = {}) const {
    return call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.kavo.FakePortal." + method,
                args);
  }
  // The fake's state: {created, closed, sessions: [[{id, description, trigger}]]}.
  Json state() const {
    auto text = control("State");  // ('{...}',)
    const auto open = text.find('{'), close = text.rfind('}');
    // A failed call leaves the text empty, so no brace is found and the state is null.
    if (open == std::string::npos || close == std::string::npos) return Json();
    // Cuts from the first to the last brace, which drops the tuple and quotes around the JSON. The
    // final false turns exceptions off: malformed text gives a discarded value.
    return Json::parse(text.substr(open, close - open + 1), nullptr, false);
  }

  std::string address;
  bool up = false;

private:
  // Members are destroyed in reverse order: the portal, then the bus, then the folder that holds
  // the bus socket.
  test::TempDir dir_;
  test::Child bus_;
  test::Child portal_;
};

// Collects what the callbacks deliver. They may run on another thread, so events is touched only
// under the mutex. A promise takes one value, so each start needs a Seen of its own.
struct Seen {
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> events;
  std::promise<std::expected<void, std::string>> ready;
  // Returns a snapshot, so that assertions can compare it without holding the lock.
  std::vector<std::pair<std::string, bool>> copy() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// The callbacks keep a reference to `seen`, which therefore has to outlive the PortalShortcuts
// they are given to; the tests declare it first for that reason.
input::ShortcutEvents events_into(Seen& seen) {
  input::ShortcutEvents e;
  e.on_shortcut = [&seen](const std::string& id, bool active) {
    std::lock_guard lock(seen.mutex);
    seen.events.emplace_back(id, active);
  };
  e.on_ready = [&seen](std::expected<void, std::string> r) { seen.ready.set_value(std::move(r)); };
  return e;
}

// Builds the list as the fake reports it for one session. JSON arrays compare by position, so the
// order of the shortcuts counts too.
Json bound(const std::vector<GlobalShortcut>& list) {
  Json out = Json::array();
  for (const auto& s : list) out.push_back({{"id", s.id}, {"description", s.description}, {"trigger", s.trigger}});
  return out;
}

const std::vector<GlobalShortcut> kFirst = {{"ask", "Hold to talk", "CTRL+space"}, {"stop", "Stop", "CTRL+Tab"}};
// Differs from kFirst in three ways: "ask" has a new trigger, "stop" is gone and "cycle" is new
// with no trigger. Leftovers of the first list would therefore show up in the comparison.
const std::vector<GlobalShortcut> kSecond = {{"ask", "Hold to talk", "ALT+F5"}, {"cycle", "Cycle", ""}};

TEST(PortalShortcuts, BindsInASessionAndReportsItsPressesAndReleases) {
  PortalBus bus;
  ASSERT_TRUE(bus.up) << "no test bus";
  ASSERT_TRUE(bus.start_portal()) << "the fake portal did not start";
  // Starts before the shortcuts do, so that the line logged by the first bind is captured as well.
  test::StderrCapture err;
  Seen seen;
  {
    PortalShortcuts shortcuts(bus.address);
    shortcuts.bind(kFirst);  // before the start: bound once it is ready
    shortcuts.start(events_into(seen));
    auto ready = seen.ready.get_future().get();
    ASSERT_TRUE(ready) << ready.error();
    // Ready does not yet mean bound, so the state is polled until there is exactly one session
    // with the whole list.
    ASSERT_TRUE(test::eventually([&] { return bus.state()["sessions"] == Json::array({bound(kFirst)}); }, 10s))
        << bus.state().dump();

    EXPECT_EQ(bus.control("Press", {"ask"}), "(true,)");
    EXPECT_EQ(bus.control("Release", {"ask"}), "(true,)");
    EXPECT_EQ(bus.control("Press", {"stop"}), "(true,)");
    const std::vector<std::pair<std::string, bool>> expected = {{"ask", true}, {"ask", false}, {"stop", true}};
    // Waiting for "at least 3" lets a surplus event end the wait too; the exact comparison that
    // follows then shows it.
    EXPECT_TRUE(test::eventually([&] { return seen.copy().size() >= 3; })) << seen.copy().size();
    EXPECT_EQ(seen.copy(), expected);

    // Rebinding: the old session is closed, the new one holds the new list and alone
    // reports presses.
    shortcuts.bind(kSecond);
    // The counters tell a new session from an old one with a changed list: two created, one
    // closed, and only the one holding kSecond left.
    ASSERT_TRUE(test::eventually([&] {
      const auto s = bus.state();
      return s["created"] == 2 && s["closed"] == 1 && s["sessions"] == Json::array({bound(kSecond)});
    }, 10s)) << bus.state().dump();
    EXPECT_EQ(bus.control("Press", {"cycle"}), "(true,)");
    // The three earlier events plus this press make four.
    EXPECT_TRUE(test::eventually([&] { return seen.copy().size() == 4; }));
    EXPECT_EQ(seen.copy().back(), (std::pair<std::string, bool>{"cycle", true}));
  }
  const auto lines = err.lines();
  // The log joins id=trigger pairs with spaces in list order; an empty trigger, as for "cycle" in
  // the second line, is written "unset".
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[hotkey] global shortcuts bound: ask=CTRL+space stop=CTRL+Tab"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[hotkey] global shortcuts bound: ask=ALT+F5 cycle=unset"),
            lines.end());
}

TEST(PortalShortcuts, ARefusedBindIsLoggedAndTheNextBindStillWorks) {
  PortalBus bus;
  ASSERT_TRUE(bus.up) << "no test bus";
  ASSERT_TRUE(bus.start_portal()) << "the fake portal did not start";
  test::StderrCapture err;
  Seen seen;
  PortalShortcuts shortcuts(bus.address);
  shortcuts.start(events_into(seen));
  ASSERT_TRUE(seen.ready.get_future().get());
  bus.control("RefuseNextBind", {"1"});
  shortcuts.bind(kFirst);
  // The session is created before the shortcuts are bound in it, so the count reaches 1 although
  // the bind is refused.
  ASSERT_TRUE(test::eventually([&] { return bus.state()["created"] == 1; })) << bus.state().dump();
  // The next bind starts once the refused one has been answered.
  shortcuts.bind(kSecond);
  // The refused session counts as created but is no longer listed. The size is tested before
  // sessions[0], because indexing an empty const array is undefined.
  ASSERT_TRUE(test::eventually([&] {
    const auto s = bus.state();
    return s["created"] == 2 && s["sessions"].size() == 1 && s["sessions"][0] == bound(kSecond);
  })) << bus.state().dump();
  const auto lines = err.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[hotkey] global shortcuts: not bound (response 1)"), lines.end())
      << testing::PrintToString(lines);
  // "ask" is in both lists, yet one press has to give one event, from the session that was bound.
  EXPECT_EQ(bus.control("Press", {"ask"}), "(true,)");
  EXPECT_TRUE(test::eventually([&] { return seen.copy().size() == 1; }));
}

TEST(PortalShortcuts, WithoutThePortalOrABusReadyTellsWhy) {
  PortalBus bus;
  ASSERT_TRUE(bus.up) << "no test bus";
  struct Case {
    std::string address;
    std::string begins;
  };
  // The first address has a working bus on which start_portal was not called; the second has no
  // bus at all. Only the beginning is compared, as the detail after it depends on the system.
  const Case cases[] = {{bus.address, "the desktop has no GlobalShortcuts portal: "},
                        {"unix:path=/nonexistent/kavo-bus", "no session bus: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    Seen seen;
    PortalShortcuts shortcuts(c.address);
    // A list is already waiting when the start fails, and on_ready still has to report the error.
    shortcuts.bind(kFirst);
    shortcuts.start(events_into(seen));
    auto future = seen.ready.get_future();
    // A bounded wait turns a missing on_ready into a failure instead of a test that hangs.
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    auto ready = future.get();
    ASSERT_FALSE(ready);
    EXPECT_TRUE(ready.error().starts_with(c.begins)) << ready.error();
  }
}

}  // namespace
}  // namespace kavo::platform::portal
