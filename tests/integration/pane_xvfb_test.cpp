// The browser pane of the real program under Xvfb, on pages of a local HTTP server:
// nothing a page offers for download is saved, a redirect to a file: address (which
// ends the pane's web process) leaves a pane that works, and after a redirect WebKit
// refuses the pane's address is still the page it shows. The program is driven through
// WebKitWebDriver pointed at it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;

constexpr auto kPageTimeout = 60s;

// An HTTP/1.1 server on 127.0.0.1 that answers each path (the query left aside) with
// its fixed response and closes the connection; unknown paths get 404.
class LocalServer {
public:
  explicit LocalServer(std::map<std::string, std::string> responses) : responses_(std::move(responses)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Whether a whole response for `path` was written.
  bool served(const std::string& path) {
    std::lock_guard lock(mutex_);
    return std::find(served_.begin(), served_.end(), path) != served_.end();
  }

private:
  void serve() {
    for (int c; (c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
      connections_.emplace_back([this, c] { answer(c); });
  }

  // One request per connection; a connection that sends nothing is given up after a while.
  void answer(int c) {
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string request;
    char buf[4096];
    for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
      request.append(buf, static_cast<std::size_t>(n));
    const auto start = request.find(' ');
    if (start == std::string::npos) {
      ::close(c);
      return;
    }
    const std::string target = request.substr(start + 1, request.find(' ', start + 1) - start - 1);
    const std::string path = target.substr(0, target.find('?'));
    const auto it = responses_.find(path);
    const std::string response = it != responses_.end()
                                     ? it->second
                                     : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const bool sent = ::send(c, response.data(), response.size(), MSG_NOSIGNAL) == ssize_t(response.size());
    ::close(c);
    if (sent) {
      std::lock_guard lock(mutex_);
      served_.push_back(path);
    }
  }

  const std::map<std::string, std::string> responses_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;  // the accepting thread's own
  std::mutex mutex_;
  std::vector<std::string> served_;
};

std::string response(const std::string& head, const std::string& body) {
  return "HTTP/1.1 " + head + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

const std::map<std::string, std::string> kSite = {
    {"/page", response("200 OK\r\nContent-Type: text/html",
                       "<!doctype html><title>page</title><a id='save' download='kavo-download-link.txt' "
                       "href='/bytes'>save</a>")},
    {"/attachment", response("200 OK\r\nContent-Type: text/plain\r\n"
                             "Content-Disposition: attachment; filename=\"kavo-download-attachment.txt\"",
                             "kavo download")},
    {"/bytes", response("200 OK\r\nContent-Type: application/octet-stream", "kavo download")},
    {"/to-file", response("302 Found\r\nLocation: file:///etc/hostname", "")},
    {"/to-javascript", response("302 Found\r\nLocation: javascript:document.title='taken'", "")},
    {"/to-data", response("302 Found\r\nLocation: data:text/html,<title>taken</title>", "")},
};

constexpr auto kHub = "kavo://localhost/index.html?mode=hub";

// Files below `root` whose name tells they are one of the site's downloads.
std::vector<std::string> downloads_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().find("kavo-download") != std::string::npos) out.push_back(it->path().string());
  return out;
}

// The pane at `url`, loaded.
bool pane_at(Driver& wd, const std::string& url) {
  return wd.find_page(url) && wd.run("return document.readyState;") == Json("complete");
}

struct Pane {
  Xvfb x;
  Environment env;
  TempDir logs;
  fs::path log = logs.path() / "app.log";  // the program's diagnostics
  LocalServer site{kSite};  // ends after the program
  TargetedApp target;

  // Empty when the pane shows the site's page; else what failed.
  std::string open(const std::string& page) {
    if (!x.start()) return "Xvfb did not start";
    target.launcher = stderr_to(log.string());
    if (auto st = target.start(x.display, env, {"--automation"}); !st.empty()) return st;
    if (auto st = target.wd->attach(); !st.empty()) return st;
    Driver& wd = *target.wd;
    if (!wait_until([&] { return wd.find_page("about:blank").has_value(); }, kPageTimeout)) return "no pane";
    wd.run("location.href = " + Json(site.base() + page).dump() + "; return 1;");
    if (!wait_until([&] { return pane_at(wd, site.base() + page); }, kPageTimeout)) return "the pane did not load";
    return {};
  }
};

TEST(PaneXvfb, NothingThePageOffersForDownloadIsSaved) {
  Pane pane;
  ASSERT_EQ(pane.open("/page"), "");
  Driver& wd = *pane.target.wd;
  const std::string page = pane.site.base() + "/page";

  // A download that a link starts is cancelled as it starts, often before its request is
  // sent: the program's word that it cancelled it shows the page asked.
  struct Case {
    std::string name, script, served, said;
  };
  const std::vector<Case> cases = {
      {"a response with Content-Disposition: attachment", "location.href = '/attachment';", "/attachment",
       "[shell] refused a file download in window kavo-browser-pane"},
      {"a link with a download attribute", "document.getElementById('save').click();", "",
       "[shell] cancelled a file download in window kavo-browser-pane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pane_at(wd, page));
    const std::size_t from = read_bytes(pane.log).size();
    wd.run(c.script + " return 1;");
    ASSERT_TRUE(wait_until([&] { return read_bytes(pane.log).find(c.said, from) != std::string::npos; }, kPageTimeout))
        << "the program did not say it turned the download down; it said:\n" << read_bytes(pane.log);
    if (!c.served.empty()) {
      EXPECT_TRUE(pane.site.served(c.served));
    }
    // WebKit's default writes such a file within a fraction of a second.
    std::vector<std::string> saved;
    EXPECT_FALSE(wait_until([&] { return !(saved = downloads_below(pane.env.home.path())).empty(); }, 2s))
        << "saved " << saved.front();
    EXPECT_TRUE(pane_at(wd, page)) << "the pane left its page";
  }
  wd.end();
}

TEST(PaneXvfb, ARedirectToAFileAddressLeavesAWorkingPane) {
  Pane pane;
  ASSERT_EQ(pane.open("/page"), "");
  Driver& wd = *pane.target.wd;
  const std::string page = pane.site.base() + "/page";

  wd.run("location.href = '/to-file'; return 1;");
  ASSERT_TRUE(wait_until([&] { return pane.site.served("/to-file"); }, kPageTimeout));
  // The pane's web process may end over it, and the driver's session with it.
  EXPECT_TRUE(wait_until(
      [&] {
        wd.renew_if_dropped();
        return pane_at(wd, page) && wd.run("return document.getElementById('save') !== null;") == Json(true);
      },
      kPageTimeout))
      << "the pane does not show its page";
  for (auto& h : wd.handles()) {
    wd.switch_to(h);
    const auto url = wd.run("return location.href;");
    EXPECT_FALSE(url.is_string() && url.get<std::string>().rfind("file:", 0) == 0) << url.dump();
  }
  wd.end();
}

TEST(PaneXvfb, AfterARefusedRedirectTheCurrentAddressIsTheShownDocuments) {
  Pane pane;
  ASSERT_EQ(pane.open("/page"), "");
  Driver& wd = *pane.target.wd;
  const std::string page = pane.site.base() + "/page";
  const auto current_url = [&] {
    if (!wd.find_page(kHub)) return Json("no hub page");
    return wd.run_async(invoke_script("browser_pane_current_url", Json::object()));
  };
  ASSERT_EQ(current_url(), Json({{"ok", page}}));
  struct Case {
    std::string to;
    std::string refused;  // the scheme of the redirect's target
  };
  for (const Case& c : {Case{"/to-javascript", "javascript:"}, Case{"/to-data", "data:"}}) {
    SCOPED_TRACE(c.to);
    if (!pane_at(wd, page)) {
      ASSERT_TRUE(wd.find_page(pane.site.base() + "/to-javascript") || wd.find_page(pane.site.base() + "/to-data"));
      wd.run("location.href = " + Json(page).dump() + "; return 1;");
      ASSERT_TRUE(wait_until([&] { return pane_at(wd, page); }, kPageTimeout));
    }
    wd.run("location.href = " + Json(c.to).dump() + "; return 1;");
    ASSERT_TRUE(wait_until([&] { return pane.site.served(c.to); }, kPageTimeout));
    // The refusal shows as nothing: the refused address must not come up for a while.
    Json answer;
    const bool refused_shown = wait_until(
        [&] {
          answer = current_url();
          return !answer.contains("ok") || answer["ok"].get<std::string>().starts_with(c.refused);
        },
        3s);
    EXPECT_FALSE(refused_shown) << answer.dump();
    // What it answers is the address of the document the pane shows.
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_TRUE(wd.find_page(answer["ok"].get<std::string>()).has_value()) << answer.dump();
  }
  wd.end();
}

TEST(PaneXvfb, APageInThePaneCannotTakeTheWholeScreen) {
  Pane pane;
  ASSERT_EQ(pane.open("/page"), "");
  Driver& wd = *pane.target.wd;
  // The page has no way to ask for the whole screen, prefixed or not.
  EXPECT_EQ(wd.run(R"JS(
    const el = document.documentElement;
    return {enabled: document.fullscreenEnabled === true || document.webkitFullscreenEnabled === true,
            request: typeof el.requestFullscreen === "function" || typeof el.webkitRequestFullscreen === "function"};)JS"),
            Json({{"enabled", false}, {"request", false}}));
  wd.end();
}

}  // namespace
