// The GTK shell from the application's side, under Xvfb: run_shell in a forked copy of
// the test with hooks of the test's choosing. The child writes what it sees as lines on
// a pipe; pages report through the commands harness_ready and harness_report.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/embedded_assets.hpp"
#include "features/app_config/app_config.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/posix/paths.hpp"
#include "platform/shell/command_call.hpp"
#include "util/json.hpp"
#include "xvfb_support.hpp"

namespace kavo::test {

using platform::shell::App;
using platform::shell::CommandCall;

// The child's side of a harness run.
class Harness {
public:
  explicit Harness(int fd, std::string display) : fd_(fd), display_(std::move(display)) {}

  const std::string& display() const { return display_; }

  // One line to the parent (any thread).
  void out(std::string line) const {
    line += '\n';
    (void)!::write(fd_, line.data(), line.size());
  }

  // The harness commands of the pages; false for any other name.
  bool dispatch(CommandCall& call) {
    const Json& args = std::get<Json>(call.body);
    if (call.name == "harness_ready") {
      std::lock_guard lock(state_->mutex);
      state_->ready.insert(call.window_label);
    } else if (call.name == "harness_report") {
      out("report " + call.window_label + " " + util::write_compact(args));
      std::lock_guard lock(state_->mutex);
      state_->reports.emplace_back(call.window_label, args);
    } else {
      return false;
    }
    call.reply(Json(nullptr));
    return true;
  }

  // Waits until the page of `label` has its bridge and answers (off the UI thread).
  bool page_ready(App& app, const std::string& label) {
    auto window = app.window(label);
    return window && wait_until(
                         [&] {
                           (void)window->eval(
                               "window.__KAVO_SHELL__ && window.__KAVO_SHELL__.invoke('harness_ready', {});");
                           std::lock_guard lock(state_->mutex);
                           return state_->ready.contains(label);
                         },
                         60s);
  }

  // Waits until the page of `label` reported something for which `match` holds.
  bool reported(const std::string& label, const std::function<bool(const Json&)>& match,
                std::chrono::milliseconds timeout = 30s) {
    return wait_until(
        [&] {
          std::lock_guard lock(state_->mutex);
          return std::any_of(state_->reports.begin(), state_->reports.end(),
                             [&](const auto& r) { return r.first == label && match(r.second); });
        },
        timeout);
  }
  bool reported(const std::string& label, const std::string& what, std::chrono::milliseconds timeout = 30s) {
    return reported(label, [&](const Json& r) { return r.value("what", std::string()) == what; }, timeout);
  }

private:
  struct State {
    std::mutex mutex;
    std::set<std::string> ready;
    std::vector<std::pair<std::string, Json>> reports;
  };
  int fd_;
  std::string display_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What the parent collected.
struct HarnessRun {
  std::optional<int> status;
  std::vector<std::string> lines;

  std::string text() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // The first line that starts with `prefix`; lines.size() when none does.
  std::size_t index_of(const std::string& prefix) const {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return i;
    return lines.size();
  }
  // The reports of the page of `label`, in order.
  std::vector<Json> reports(const std::string& label) const {
    std::vector<Json> out;
    const std::string prefix = "report " + label + " ";
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(Json::parse(l.substr(prefix.size()), nullptr, false));
    return out;
  }
  bool exited_with(int code) const { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code; }
};

// The program's own windows and pages, with its folders below the private home.
inline std::optional<platform::shell::AppContext> program_context() {
  auto context = app_config::generated_app_context(
      app::embedded_assets(),
      {platform::posix::executable_dir(), platform::posix::xdg_app_data_dir(app_config::kIdentifier)});
  if (!context) return std::nullopt;
  return std::move(*context);
}

// Runs `body` in a forked child on a fresh Xvfb with a private home and collects its lines
// until it ends or `timeout` passes. `body` answers the child's exit code.
inline HarnessRun run_harness(const std::function<int(Harness&)>& body, std::chrono::seconds timeout = 180s) {
  HarnessRun run;
  Xvfb x;
  if (!x.start()) {
    run.lines.push_back("error Xvfb did not start");
    return run;
  }
  Environment env;
  const auto vars = env.vars(x.display);
  int fds[2];
  if (::pipe(fds) != 0) return run;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);  // web processes must not hold it open
  Child child([&] {
    ::close(fds[0]);
    for (const auto& [k, v] : vars) ::setenv(k.c_str(), v.c_str(), 1);
    Harness harness(fds[1], x.display);
    return body(harness);
  });
  ::close(fds[1]);

  std::string text;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (child.pid() > 0 && std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      const auto n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<std::size_t>(n));
        continue;
      }
    }
    if ((run.status = child.wait_exit(0ms))) break;
  }
  ::close(fds[0]);
  for (std::size_t at = 0; at < text.size();) {
    const auto nl = text.find('\n', at);
    run.lines.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return run;
}

}  // namespace kavo::test
