// What a real-app test starts, it stops: the program under Xvfb talks to the session bus
// the test's X server brings along (and the desktop libraries start their accessibility
// bus on it), and once the program, its driver and that X server are gone no process of
// its environment is left, a session or accessibility bus least of all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;

// "pid name" of every process whose environment holds `needle` (a NAME=value entry).
std::vector<std::string> processes_with(const std::string& needle) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream env(entry.path() / "environ", std::ios::binary);
    bool found = false;
    for (std::string var; !found && std::getline(env, var, '\0');) found = var == needle;
    if (!found) continue;
    std::string name;
    std::ifstream(entry.path() / "comm") >> name;
    out.push_back(pid + " " + name);
  }
  return out;
}

TEST(SessionBusXvfb, NoDaemonOfTheProgramsEnvironmentOutlivesTheTest) {
  std::string home_var, bus_var;
  {
    Xvfb x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    Environment home;
    const auto vars = home.vars(x.display);
    ASSERT_TRUE(vars.contains("DBUS_SESSION_BUS_ADDRESS")) << "the X server came without a session bus";
    home_var = "HOME=" + vars.at("HOME");
    bus_var = "DBUS_SESSION_BUS_ADDRESS=" + vars.at("DBUS_SESSION_BUS_ADDRESS");
    TargetedApp app;
    ASSERT_EQ(app.start(x.display, home, {"--automation"}), "");
    ASSERT_EQ(app.wd->attach(), "");
    ASSERT_EQ(open_hub_page(*app.wd, 60s), "");
    EXPECT_FALSE(processes_with(home_var).empty());
    app.wd->end();
    app.driver.stop();
    app.app.stop();
  }
  // Daemons end on their own time once their bus or parent has gone.
  std::vector<std::string> left;
  EXPECT_TRUE(wait_until(
      [&] {
        left = processes_with(home_var);
        for (const auto& p : processes_with(bus_var)) left.push_back(p);
        return left.empty();
      },
      10s))
      << ::testing::PrintToString(left);
}

// The accessibility bus each session bus starts listens where no other test's does: with
// one shared socket, a test that ends takes it from one still starting, whose program then
// waits two minutes for the accessibility registry.
TEST(SessionBusXvfb, EachSessionBusStartsAnAccessibilityBusOfItsOwn) {
  Xvfb first, second;
  ASSERT_TRUE(first.start()) << "Xvfb did not start";
  ASSERT_TRUE(second.start()) << "Xvfb did not start";
  auto address = [](const Xvfb& x) {
    const auto out = output_of({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                                "--method", "org.a11y.Bus.GetAddress"},
                               {{"DBUS_SESSION_BUS_ADDRESS", session_buses().at(x.display)}});
    return out.value_or("");
  };
  const std::string a = address(first);
  const std::string b = address(second);
  ASSERT_NE(a, "") << "no accessibility bus";
  EXPECT_NE(a, b);
  for (const auto& x : {&first, &second}) {
    const std::string own = x == &first ? a : b;
    EXPECT_NE(own.find(x->bus_dir.path().string()), std::string::npos) << own;
  }
}

}  // namespace
