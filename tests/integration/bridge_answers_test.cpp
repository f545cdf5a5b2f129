// The real program under Xvfb: a call whose body the shell's strict reader refuses
// (half an emoji, nesting too deep, a number beyond the float range) is answered with
// the reader's text, through invoke, listen, emit and emitTo alike, and the page's
// calls after it are answered as before. The page is driven through WebKitWebDriver
// (xvfb_support.hpp). The fake shell's tests expect the same texts for the same calls
// (web/src/native/bridge.test.ts). Events and answers whose payloads could break out
// of script text (quotes, "</script>", U+2028, "__proto__", a large base64 text) reach
// the page intact and in the order they were sent.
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
  DriverSession session;
  ASSERT_EQ(session.start_on_hub(kStartTimeout), "");
  Driver& wd = *session.wd;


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

// Emits each payload without waiting, so several share a batch, and saves them all as one
// history text that is read back: {events: the payloads heard, in order, as JSON text;
// answer: the text read back; ownProto: the "__proto__" key stayed plain data}.
constexpr auto kRoundTrips = R"JS(
const s = window.__KAVO_SHELL__;
const bytes = new Uint8Array(768 * 1024);
for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) & 255;
let binary = "";
for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
const payloads = [
  'say "hi" and \'bye\'', "</script><script>alert(1)</script>", "line\u2028sep\u2029end", "back\\slash",
  btoa(binary), JSON.parse('{"__proto__": {"x": 1}, "list": [1, null, true, "\\u00e9\\uD83C\\uDFAE"]}'), null, 0, -1.5, "",
  {"</script>": "\n\t\u0000"},
];
const heard = [];
s.listen("kavo://bridge-check", (e) => {
  heard.push(e.payload);
  if (heard.length < payloads.length) return;
  const text = JSON.stringify(payloads);
  s.invoke("session_history_save", {sessionId: "bridge-check", turnsJson: text})
    .then(() => s.invoke("session_history_get", {sessionId: "bridge-check"}))
    .then((answer) => done({
      events: heard.map((p, i) => JSON.stringify(p) === JSON.stringify(payloads[i])),
      answer: answer === text,
      ownProto: Object.getPrototypeOf(heard[5]) === Object.prototype && Object.hasOwn(heard[5], "__proto__"),
    }), (e) => done({err: String(e)}));
}).then(() => { for (const p of payloads) s.emit("kavo://bridge-check", p); }, (e) => done({err: String(e)}));
setTimeout(() => done({heard: heard.length}), 30000);
)JS";

TEST(BridgeAnswers, EventsAndAnswersReachThePageIntactAndInOrder) {
  DriverSession session;
  ASSERT_EQ(session.start_on_hub(kStartTimeout), "");
  Driver& wd = *session.wd;

  const auto got = wd.run_async(kRoundTrips);
  ASSERT_TRUE(got.is_object() && got.contains("events")) << got.dump();
  EXPECT_EQ(got["events"], Json(std::vector<bool>(11, true))) << "payloads heard other than sent, or in another order";
  EXPECT_EQ(got["answer"], Json(true)) << "the answer read back differs from the text saved";
  EXPECT_EQ(got["ownProto"], Json(true)) << "a \"__proto__\" key of a payload became the prototype";
  wd.end();
}

}  // namespace
