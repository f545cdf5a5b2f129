/*
 * Checks a link and hands it to the desktop's opener as a separate process. open_url passes the
 * text through openable_url, then gives the normalised result to the injected spawn function,
 * spawn_detached by default. Success means the program started; how it exits is not reported.
 */
#include "platform/shell/plugins/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "util/url.hpp"

extern char** environ;

namespace kavo::platform::shell::plugins {

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected("nothing to run");
  std::vector<char*> args;
  // The pointers borrow from `argv`, which outlives the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno.
  if (const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0)
    return std::unexpected("failed to run " + argv[0] + ": " + std::strerror(rc));
  const auto reap = [pid] {
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  try {
    std::thread(reap).detach();
  } catch (const std::system_error&) {
    reap();  // no thread to spare: wait here rather than leave a zombie
  }
  return {};
}

std::expected<std::string, std::string> openable_url(std::string_view url) {
  const auto parsed = util::parse_url(url);
  if (!parsed) return std::unexpected(std::string("invalid URL: ").append(url));
  const bool web = parsed->scheme == "http" || parsed->scheme == "https";
  // A mailto URL has no host, so only web schemes are checked for one.
  if (web && (!parsed->host || parsed->host->empty()))
    return std::unexpected(std::string("invalid URL: ").append(url));
  if (!web && parsed->scheme != "mailto")
    return std::unexpected("opening " + parsed->scheme + " addresses is not allowed");
  return util::serialize_url(*parsed);
}

std::expected<void, std::string> open_url(std::string_view url, const Spawn& spawn) {
  auto target = openable_url(url);
  if (!target) return std::unexpected(target.error());
  return spawn({"xdg-open", std::move(*target)});
}

}  // namespace kavo::platform::shell::plugins
