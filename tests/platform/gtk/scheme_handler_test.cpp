// Registering the kavomate scheme with the desktop (xdg-utils) in a private home, and
// the one line a failed registration leaves on stderr.
#include "platform/gtk/scheme_handler.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_app.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kavo::platform::gtk::GtkApp;
using kavo::platform::gtk::UiThread;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using Overrides = std::map<std::string, std::optional<std::string>>;

// Begins with the identifier that make_app sets and contains the scheme being registered; the
// lookup and the file check below both rely on this exact name.
constexpr const char* kEntryName = "com.kavomate.shell.kavomate-handler.desktop";

// Sets (or, with nullopt, removes) environment variables for one scope.
class ScopedEnv {
public:
  explicit ScopedEnv(const Overrides& vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      // The old value is copied before put changes the variable, since setenv may invalidate the
      // pointer from getenv. A nullopt records that the variable was unset, so the destructor
      // removes it again instead of leaving it empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      put(name, value);
    }
  }
  // Nested scopes unwind correctly because locals are destroyed in reverse order, the inner one
  // restoring what the outer had set.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) put(name, value);
  }

private:
  static void put(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  Overrides saved_;
};

// A home of its own: the desktop's lists and entries go below it.
Overrides private_home(const TempDir& home) {
  // Removing XDG_CURRENT_DESKTOP keeps the desktop named by the session that runs the tests from
  // reaching the xdg tools.
  return {{"HOME", home.path().string()},
          {"XDG_DATA_HOME", (home.path() / "data").string()},
          {"XDG_CONFIG_HOME", (home.path() / "config").string()},
          {"XDG_CURRENT_DESKTOP", std::nullopt}};
}

std::unique_ptr<GtkApp> make_app() {
  kavo::platform::shell::AppContext context;
  context.identity.product_name = "Kavo";
  context.identity.identifier = "com.kavomate.shell";
  return std::make_unique<GtkApp>(context, kavo::platform::shell::Hooks{}, kavo::platform::gtk::ShellOptions{},
                                  std::make_shared<UiThread>());
}

// What the desktop names as the handler of kavomate links (xdg-mime's own answer).
std::string desktop_handler() {
  // The casts only satisfy the gchar** parameter of g_spawn_sync; the list must end with a null
  // pointer.
  gchar* argv[] = {const_cast<gchar*>("xdg-mime"), const_cast<gchar*>("query"), const_cast<gchar*>("default"),
                   const_cast<gchar*>("x-scheme-handler/kavomate"), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  // If the tool cannot be started, the returned text can never equal an entry name, so the
  // comparison fails with a readable reason. Otherwise the output is returned as printed, with its
  // trailing newline, and the buffer GLib allocated is freed here.
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status, nullptr))
    return "(xdg-mime did not run)";
  std::string text(out ? out : "");
  g_free(out);
  return text;
}

TEST(SchemeHandler, TheDesktopAnswersOurEntryForKavomateLinks) {
  TempDir home;
  // Declared after home, so the environment is restored before the folder object goes away.
  ScopedEnv env(private_home(home));
  auto app = make_app();
  for (int start = 0; start < 2; ++start) {  // the next start registers again
    // The capture has to end before the assertion, because a failed ASSERT returns from the test
    // at once and would leave stderr captured.
    testing::internal::CaptureStderr();
    const auto registered = app->register_deep_link_scheme("kavomate");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ(err, "");
  }
  EXPECT_EQ(desktop_handler(), std::string(kEntryName) + "\n");
  const std::string entry = read_bytes(home.path() / "data" / "applications" / kEntryName);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/kavomate;"), std::string::npos) << entry;
  // The entry has to name the running executable, which here is the test binary itself.
  EXPECT_NE(entry.find(fs::read_symlink("/proc/self/exe").string()), std::string::npos) << entry;
}

TEST(SchemeHandler, AFailedRegistrationAnswersItsErrorAndWritesOneDeepLinkLine) {
  struct Case {
    std::string name;
    std::string scheme;
    // Takes the temp folder because its path is known only once the case runs; it may also prepare
    // files there.
    std::function<Overrides(const TempDir&)> env;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {"xdg-utils is not installed", "kavomate",
       [](const TempDir& home) {
         // PATH holds just an empty folder, so no xdg-mime can be found.
         fs::create_directories(home.path() / "empty-bin");
         return Overrides{{"PATH", (home.path() / "empty-bin").string()}};
       },
       "xdg-mime: "},
      {"the entry cannot be written", "kavomate",
       [](const TempDir& home) {
         // data is the XDG_DATA_HOME from private_home. With a plain file at data/applications,
         // nothing can be created below it.
         home.write("data/applications", "a file where the folder belongs");
         return Overrides{};
       },
       "Not a directory"},
      {"no data folder", "kavomate",
       [](const TempDir&) { return Overrides{{"XDG_DATA_HOME", std::nullopt}, {"HOME", "relative"}}; },
       "no XDG data folder"},
      {"an invalid scheme name", "kavo mate", [](const TempDir&) { return Overrides{}; },
       "invalid URL scheme kavo mate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    ScopedEnv base(private_home(home));
    // Layered over base: the case's overrides win, and variables it does not mention keep the
    // private home's values. It must come second, or base would overwrite them.
    ScopedEnv env(c.env(home));
    auto app = make_app();
    testing::internal::CaptureStderr();
    const auto registered = app->register_deep_link_scheme(c.scheme);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(registered);
    EXPECT_NE(registered.error().find(c.error_part), std::string::npos) << registered.error();
    // Compared as a whole, so any extra output or a second line fails, and the printed reason must
    // be the returned error.
    EXPECT_EQ(err, "[deep-link] cannot register the handler of " + c.scheme + " links: " + registered.error() + "\n");
  }
}

}  // namespace
