// The real program under Xvfb: a call whose body the shell's strict reader refuses
// (half an emoji, nesting too deep, a number beyond the float range) is answered with
// the reader's text, through invoke, listen, emit and emitTo alike, and the page's
// calls after it are answered as before. The page is driven through WebKitWebDriver
// (xvfb_support.hpp). The fake shell's tests expect the same texts for the same calls
// (web/src/native/bridge.test.ts).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "util/json.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
using kavo::util::Json;

constexpr auto kStartTimeout = 90s;

// Settles the page's promise `call` (an expression over `s`, the bridge) as {ok: true},
// {err: text}, or {unanswered: true} when the shell never answers.
std::string settle(const std::string& call) {
  return "const s = window.__KAVO_SHELL__;"
         "const half = '\\uD83C\\uDFAE'.slice(0, 1);"
         "const arrays = (n) => (n === 1 ? [] : [arrays(n - 1)]);"
         "setTimeout(() => done({unanswered: true}), 20000);"
         "Promise.resolve().then(() => " +
         call + ").then(() => done({ok: true}), e => done({err: String(e)}));";
}

TEST(BridgeAnswers, CallsTheReaderRefusesAreAnsweredWithItsText) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Environment env;
  DriverSession session;
  ASSERT_EQ(session.start(x.display, env), "");
  Driver& wd = *session.wd;

  ASSERT_EQ(open_hub_page(wd, kStartTimeout), "");

  struct Case {
    const char* call;
    Json answer;
  };
  const Case cases[] = {
      {"s.invoke('save_note', {text: half})", {{"err", "unexpected end of hex escape at line 1 column 42"}}},
      {"s.invoke('save_note', {text: 'caf\\u00e9 ' + half})",
       {{"err", "unexpected end of hex escape at line 1 column 48"}}},
      {"s.invoke('save_note', {tree: arrays(126)})", {{"err", "recursion limit exceeded at line 1 column 160"}}},
      {"s.listen('kavo://' + half, () => {})", {{"err", "unexpected end of hex escape at line 1 column 60"}}},
      {"s.emit('kavo://note', half)", {{"err", "unexpected end of hex escape at line 1 column 75"}}},
      {"s.emitTo('popup' + half, 'kavo://note', 1)", {{"err", "unexpected end of hex escape at line 1 column 59"}}},
      {"s.invoke('save_note', {n: JSON.rawJSON('1e400')})", {{"err", "number out of range at line 1 column 36"}}},
      // Within the limits the body reaches the dispatcher, and the page's bridge works on.
      {"s.invoke('save_note', {tree: arrays(125)})", {{"err", "Command save_note not found"}}},
      {"s.invoke('diag_log', {line: 'after the refused calls'})", {{"ok", true}}},
      {"s.emit('kavo://note', '\\uD83C\\uDFAE')", {{"ok", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(wd.run_async(settle(c.call)), c.answer);
  }
  wd.end();
}

}  // namespace
