// The pure rules of the page bridge: origins, messages, answer and event messages,
// navigation verdicts and the scoped file addresses.
#include "platform/shell/bridge_protocol.hpp"
#include "util/json.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kavo::platform::shell;
using kavo::util::Json;

TEST(BridgeProtocol, AppOrigin) {
  struct Case {
    const char* uri;
    bool app;
  };
  const Case cases[] = {
      {"kavo://localhost/index.html?mode=hub", true},
      {"kavo://localhost", true},
      {"kavo://localhost/", true},
      {"kavo://localhost?x=1", true},
      {"kavo://localhost.evil.example/index.html", false},
      {"kavo://localhost:8080/index.html", false},
      {"kavo://user@localhost/index.html", false},
      {"kavo://other/index.html", false},
      {"kavo-file://localhost/tmp/a.png", false},
      {"https://localhost/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_origin(c.uri), c.app) << c.uri;
}

TEST(BridgeProtocol, PageUrls) {
  EXPECT_EQ(resolve_page_url("index.html?mode=hub"), "kavo://localhost/index.html?mode=hub");
  EXPECT_EQ(resolve_page_url("/index.html"), "kavo://localhost/index.html");
  EXPECT_EQ(resolve_page_url("about:blank"), "about:blank");
  EXPECT_EQ(resolve_page_url("https://example.com/a"), "https://example.com/a");
  EXPECT_FALSE(is_absolute_url("index.html?mode=hub"));
  EXPECT_FALSE(is_absolute_url("./a:b"));
  EXPECT_TRUE(is_absolute_url("mailto:someone@example.com"));
}

// A posted message: the token, the id, then the JSON body, each header part ended by a newline.
std::string posted(std::string_view token, std::string_view id, std::string_view body) {
  return std::string(token) + "\n" + std::string(id) + "\n" + std::string(body);
}

TEST(BridgeProtocol, Messages) {
  const std::string token = "0123abcd";
  struct Case {
    std::string text;
    bool ok;
    std::optional<std::string> refusal_id;  // when refused: whether the sender gets an answer
    std::string cmd;
  };
  const std::vector<Case> cases = {
      {posted(token, "p.1", R"({"cmd":"diag_log","args":{"line":"x"}})"), true, {}, "diag_log"},
      {posted(token, "p.2", R"({"cmd":"plugin:event|emit"})"), true, {}, "plugin:event|emit"},
      {posted(token, "p.3", R"({"cmd":"x","args":null})"), true, {}, "x"},
      // No answer: not this window's token, or no id to answer to.
      {posted("", "p.4", R"({"cmd":"diag_log","args":{}})"), false, {}, ""},
      {posted("wrong", "p.5", R"({"cmd":"diag_log","args":{}})"), false, {}, ""},
      {posted("0123abc", "p.5", R"({"cmd":"diag_log","args":{}})"), false, {}, ""},
      {posted("0123abcdx", "p.5", R"({"cmd":"diag_log","args":{}})"), false, {}, ""},
      {posted("wrong", "p.5", R"({"cmd":"x","args":{"s":"\ud83d"}})"), false, {}, ""},
      {token + R"({"cmd":"diag_log"})", false, {}, ""},
      {posted(token, "", R"({"cmd":"diag_log"})"), false, {}, ""},
      {posted(token, "has space", R"({"cmd":"diag_log"})"), false, {}, ""},
      {posted(token, std::string(65, 'a'), R"({"cmd":"diag_log"})"), false, {}, ""},
      {token + "\np.6", false, {}, ""},
      {R"({"t":"0123abcd","id":"p.7","cmd":"diag_log","args":{}})", false, {}, ""},
      {"not json", false, {}, ""},
      {"", false, {}, ""},
      // Answered with a refusal: the token is right and the id readable.
      {posted(token, "p.8", R"({"cmd":""})"), false, "p.8", ""},
      {posted(token, "p.9", R"({"cmd":"diag_log","args":[1]})"), false, "p.9", ""},
      {posted(token, "p.10", R"({"cmd":"diag_log","args":{},"args":{}})"), false, "p.10", ""},
      {posted(token, "p.11", R"(["cmd","x"])"), false, "p.11", ""},
      {posted(token, "p.12", "not json"), false, "p.12", ""},
      {posted(token, "p.13", ""), false, "p.13", ""},
      {posted(token, std::string(64, 'a'), R"({"cmd":1})"), false, std::string(64, 'a'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = parse_bridge_message(c.text, token);
    ASSERT_EQ(m.has_value(), c.ok) << (m ? "" : m.error().reason);
    if (c.ok) {
      EXPECT_EQ(m->cmd, c.cmd);
      EXPECT_TRUE(m->args.is_object());
    } else {
      EXPECT_EQ(m.error().id, c.refusal_id);
    }
  }
  EXPECT_FALSE(parse_bridge_message(posted("", "p.1", R"({"cmd":"x"})"), ""));
  const auto with_args = parse_bridge_message(posted(token, "p.9", R"({"cmd":"c","args":{"a":[1,"b"]}})"), token);
  ASSERT_TRUE(with_args);
  EXPECT_EQ(with_args->id, "p.9");
  EXPECT_EQ(with_args->args, (Json{{"a", {1, "b"}}}));
}

// What JSON.stringify writes but the strict reader refuses is answered with the reader's text.
TEST(BridgeProtocol, BodiesTheReaderRefusesAreAnsweredWithItsText) {
  const std::string token = "0123abcd";
  struct Case {
    const char* name;
    std::string body;
    std::string reason;
  };
  const Case cases[] = {
      {"lone high surrogate (half an emoji)", R"({"cmd":"x","args":{"s":"ab\ud83d"}})",
       "unexpected end of hex escape at line 1 column 33"},
      {"lone low surrogate", R"({"cmd":"x","args":{"s":"\ude00b"}})", "lone leading surrogate in hex escape at line 1 column 30"},
      {"too deep", R"({"cmd":"x","args":{"a":)" + std::string(126, '[') + std::string(126, ']') + "}}",
       "recursion limit exceeded at line 1 column 149"},
      {"number out of range", R"({"cmd":"x","args":{"n":1e400}})", "number out of range at line 1 column 28"},
      {"integer beyond every range", R"({"cmd":"x","args":{"n":)" + std::string(400, '9') + "}}",
       "number out of range at line 1 column 423"},
      {"NUL after the body", std::string(R"({"cmd":"x"})") + std::string(1, '\0') + "x",
       "trailing characters at line 1 column 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = parse_bridge_message(posted(token, "p.1", c.body), token);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().reason, c.reason);
    EXPECT_EQ(m.error().id, std::optional<std::string>("p.1"));
  }
  // At the limits the reader still takes the body.
  const auto deepest =
      parse_bridge_message(posted(token, "p.2", R"({"cmd":"x","args":{"a":)" + std::string(125, '[') +
                                                    std::string(125, ']') + R"(,"n":-1.7976931348623157e308}})"),
                           token);
  ASSERT_TRUE(deepest) << deepest.error().reason;
  EXPECT_EQ(deepest->args["n"], Json(-1.7976931348623157e308));
}

TEST(BridgeProtocol, AnswerAndEventMessages) {
  EXPECT_EQ(resolve_message("p.1", Json{{"a", 1}}), R"(["resolve","p.1",{"a":1}])");
  EXPECT_EQ(reject_message("p.2", "Command \"x\" not found"), R"(["reject","p.2","Command \"x\" not found"])");
  EXPECT_EQ(event_message("kavo://skin", nullptr, std::nullopt), R"(["event","kavo://skin",null,null])");
  EXPECT_EQ(event_message("kavo://x", "</script>\n", "popup"), R"(["event","kavo://x","</script>\n","popup"])");
  // Invalid UTF-8 never reaches the page.
  EXPECT_EQ(reject_message("p.3", "bad \xff byte"), "[\"reject\",\"p.3\",\"bad \xEF\xBF\xBD byte\"]");
  EXPECT_EQ(event_message("kavo://x", Json{{"t", "a\xc3"}}, std::nullopt), "[\"event\",\"kavo://x\",{\"t\":\"a\xEF\xBF\xBD\"},null]");

  // A batch is one JSON array of its messages, in order, that reads back as they were.
  EXPECT_EQ(message_batch({}), "[]");
  const auto batch = message_batch({resolve_message("p.1", "\u2028</script>\"'"), event_message("kavo://x", 1, "hub")});
  const auto read = kavo::util::parse_strict(batch);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, Json::parse(R"([["resolve","p.1","\u2028</script>\"'"],["event","kavo://x",1,"hub"]])"));
}

TEST(BridgeProtocol, EventNames) {
  for (const char* ok : {"kavo://deeplink", "deep-link://new-url", "a_b:c/d-e", "X9"})
    EXPECT_TRUE(is_valid_event_name(ok));
  for (const char* bad : {"", "kavo://a b", "a.b", "a\"b", "ä"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(BridgeProtocol, AppPageNavigation) {
  using V = NavigationVerdict;
  struct Case {
    const char* uri;
    bool new_window, gesture;
    V verdict;
  };
  const Case cases[] = {
      {"kavo://localhost/index.html?mode=hub", false, false, V::Allow},
      {"about:blank", false, false, V::Allow},
      {"about:srcdoc", false, false, V::Allow},
      {"kavo://localhost/index.html", true, true, V::Drop},
      {"https://example.com/", true, false, V::OpenExternally},
      {"http://example.com/", false, true, V::OpenExternally},
      {"mailto:a@example.com", true, true, V::OpenExternally},
      {"https://example.com/", false, false, V::Drop},
      {"file:///etc/passwd", true, true, V::Drop},
      {"javascript:alert(1)", true, true, V::Drop},
      {"kavo-file://localhost/tmp/x.png", false, true, V::Drop},
      {"tel:123", true, true, V::Drop},
      {"steam://rungameid/1", true, true, V::Drop},
  };
  for (const auto& c : cases) EXPECT_EQ(app_page_navigation(c.uri, c.new_window, c.gesture), c.verdict) << c.uri;
}

TEST(BridgeProtocol, WebPageNavigation) {
  for (const char* ok : {"https://example.com/", "http://example.com/a?b", "HTTPS://EXAMPLE.COM/", "about:blank"})
    EXPECT_TRUE(web_page_navigation_allowed(ok)) << ok;
  for (const char* bad : {"kavo://localhost/index.html", "kavo-file://localhost/tmp/a", "file:///etc/passwd",
                          "javascript:1", "data:text/html,x", "about:config", "ftp://example.com/"})
    EXPECT_FALSE(web_page_navigation_allowed(bad)) << bad;
}

TEST(BridgeProtocol, ScopedFileUrls) {
  EXPECT_EQ(file_url("/home/u/game visuals/a#1.png"), "kavo-file://localhost/home/u/game%20visuals/a%231.png");
  EXPECT_EQ(file_url_path("kavo-file://localhost/home/u/game%20visuals/a%231.png"), "/home/u/game%20visuals/a%231.png");
  EXPECT_EQ(file_url_path("kavo-file://localhost/a.png?x=1#y"), "/a.png");
  EXPECT_EQ(file_url_path("kavo-file://other/a.png"), std::nullopt);
  EXPECT_EQ(file_url_path("kavo://localhost/a.png"), std::nullopt);
}

}  // namespace
