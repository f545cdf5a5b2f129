#include "util/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavo::util {
namespace {

struct Case {
  std::string input;
  const char* expected;  // the serialised URL, or the error text
};

TEST(Url, NormalisesByWhatwgRules) {
  const Case cases[] = {
      // Special schemes: lower-case scheme and host, default port dropped, dot segments removed.
      {"https://Example.COM:443/a/../b", "https://example.com/b"},
      {"HTTP://a.com/%7e/./b/../c", "http://a.com/%7e/c"},
      {"http://a.com/a/%2e%2E/b", "http://a.com/b"},
      {"http://a.com/a/..", "http://a.com/"},
      {"http://a.com/a/.", "http://a.com/a/"},
      {"http://a.com/../../x", "http://a.com/x"},
      {"http://example.com", "http://example.com/"},
      {"http://a.com\\b\\c", "http://a.com/b/c"},
      {"http:example.com", "http://example.com/"},
      {"http:/example.com", "http://example.com/"},
      {"http:\\\\example.com\\a", "http://example.com/a"},
      {"http://h:0080/", "http://h/"},
      {"http://h:/", "http://h/"},
      {"http://h:65535/", "http://h:65535/"},
      {"ftp://h:21/", "ftp://h/"},
      {"ws://localhost:8080", "ws://localhost:8080/"},
      {"ws://Host:80/x", "ws://host/x"},
      {"wss://h:443", "wss://h/"},
      {"wss://h:444/p?q#f", "wss://h:444/p?q#f"},
      {"ws://h?x", "ws://h/?x"},
      {"wss://h#f", "wss://h/#f"},
      // Leading/trailing C0 controls and spaces stripped, tabs and newlines removed anywhere.
      {"  http://a.com/\t\n x  ", "http://a.com/%20x"},
      {"\x01 http://a.com \x1f", "http://a.com/"},
      {"ht\ttp://a.\ncom/", "http://a.com/"},
      // User info.
      {"http://user:pa ss@h.com/", "http://user:pa%20ss@h.com/"},
      {"http://@h.com/", "http://h.com/"},
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://:pw@h/", "http://:pw@h/"},
      {"http://u:@h/", "http://u@h/"},
      {"http://\xC3\xBCser@h/", "http://%C3%BCser@h/"},
      // Hosts: percent-decoding, IDNA, IPv4 forms, IPv6 compression.
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://b\xC3\xBC" "cher.de/", "http://xn--bcher-kva.de/"},
      {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"},
      {"http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", "http://ex.com/"},  // full-width letters
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://192.168.1/", "http://192.168.0.1/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:0:2:0:0:3]/", "http://[1::2:0:0:3]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[ABCD::]/", "http://[abcd::]/"},
      // Percent-encode sets: path, query (special adds '), fragment.
      {"http://h/p{x}`", "http://h/p%7Bx%7D%60"},
      {"http://h/\xC3\xA9", "http://h/%C3%A9"},
      {"http://h/a%zz", "http://h/a%zz"},
      {"http://h/?q=a b'c\"<>", "http://h/?q=a%20b%27c%22%3C%3E"},
      {"foo://h/?q=a b'c", "foo://h/?q=a%20b'c"},
      {"http://h/#a b<c>`\xC3\xA9", "http://h/#a%20b%3Cc%3E%60%C3%A9"},
      // Ill-formed UTF-8 input: one U+FFFD per maximal ill-formed part.
      {"http://h/\xE2\x82", "http://h/%EF%BF%BD"},
      {"http://h/\xE2\x82" "a?\xF0\x9F\x98#\xFF", "http://h/%EF%BF%BDa?%EF%BF%BD#%EF%BF%BD"},
      {"http://h/\xC0\x80", "http://h/%EF%BF%BD%EF%BF%BD"},
      {"http://h/p?", "http://h/p?"},
      {"http://h/p#", "http://h/p#"},
      // file URLs.
      {"file:///C:/a/../../b", "file:///C:/b"},
      {"file://localhost/etc", "file:///etc"},
      {"file:c|/x", "file:///c:/x"},
      {"FILE://Host/x", "file://host/x"},
      {"file:/a/b", "file:///a/b"},
      // Non-special schemes: opaque hosts keep their case, no default port, paths kept.
      {"kavomate://auth/callback?ticket=a&state=b", "kavomate://auth/callback?ticket=a&state=b"},
      {"KAVOMATE://AUTH/Callback", "kavomate://AUTH/Callback"},
      {"steam://rungameid/123", "steam://rungameid/123"},
      {"com.epicgames.launcher://apps/x?action=launch", "com.epicgames.launcher://apps/x?action=launch"},
      {"foo://", "foo://"},
      {"foo://h:80/", "foo://h:80/"},
      {"foo://H%41/", "foo://H%41/"},
      {"foo://h/a/./b/../c", "foo://h/a/c"},
      {"foo://h", "foo://h"},
      {"foo:/a/../b", "foo:/b"},
      {"foo:/", "foo:/"},
      {"foo:////x", "foo:////x"},
      {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
      // Opaque paths.
      {"foo:", "foo:"},
      {"mailto:User@Example.COM", "mailto:User@Example.COM"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"foo:a b", "foo:a b"},
      {"foo:a ?x", "foo:a%20?x"},
      {"foo:\xC3\xA9", "foo:%C3%A9"},
      {"urn:a:b?c#d e", "urn:a:b?c#d%20e"},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.input);
    ASSERT_TRUE(u.has_value()) << c.input << ": " << u.error();
    const std::string text = serialize_url(*u);
    EXPECT_EQ(text, c.expected) << c.input;
    // The normalised text is a fixed point.
    auto again = parse_url(text);
    ASSERT_TRUE(again.has_value()) << text;
    EXPECT_EQ(*again, *u) << text;
  }
}

TEST(Url, RefusesWithTheParserTexts) {
  const Case cases[] = {
      {"", "relative URL without a base"},
      {"   ", "relative URL without a base"},
      {"//example.com", "relative URL without a base"},
      {"/a", "relative URL without a base"},
      {"a.b", "relative URL without a base"},
      {"1http://a", "relative URL without a base"},
      {"ws://", "empty host"},
      {"wss://", "empty host"},
      {"http://", "empty host"},
      {"http://user@/", "empty host"},
      {"http://:80/", "empty host"},
      {"foo://@/", "empty host"},
      {"http://h:65536/", "invalid port number"},
      {"http://h:8a/", "invalid port number"},
      {"ws://h:-1/", "invalid port number"},
      {"foo://h:99999", "invalid port number"},
      {"http://4294967296/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://1.2.3.09/", "invalid IPv4 address"},
      {"http://foo.09/", "invalid IPv4 address"},
      {"http://foo.0x/", "invalid IPv4 address"},
      {"http://256.0.0.0.1/", "invalid IPv4 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://[::1.2.3]/", "invalid IPv6 address"},
      {"http://[g::]/", "invalid IPv6 address"},
      {"http://a b/", "invalid domain character"},
      {"http://a%20b/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"foo://h\\x/", "invalid domain character"},
      {"foo://a b/", "invalid domain character"},
      {"http://%ff.com/", "invalid international domain name"},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.input);
    ASSERT_FALSE(u.has_value()) << c.input << " -> " << serialize_url(*u);
    EXPECT_EQ(u.error(), c.expected) << c.input;
  }
}

TEST(Url, ExposesComponents) {
  auto u = parse_url("kavomate://auth/callback?ticket=a&state=b#top");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme, "kavomate");
  EXPECT_EQ(u->host, "auth");
  EXPECT_EQ(u->port, std::nullopt);
  EXPECT_EQ(u->path, "/callback");
  EXPECT_EQ(u->query, "ticket=a&state=b");
  EXPECT_EQ(u->fragment, "top");

  auto w = parse_url("wss://User:Secret@Api.Example.com:8443/v1/ws?session=1");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->username, "User");
  EXPECT_EQ(w->password, "Secret");
  EXPECT_EQ(w->host, "api.example.com");
  EXPECT_EQ(w->port, 8443);
  EXPECT_EQ(w->path, "/v1/ws");
  EXPECT_EQ(w->fragment, std::nullopt);

  auto m = parse_url("mailto:a@b.c");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->host, std::nullopt);
  EXPECT_EQ(m->path, "a@b.c");

  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("steam"), std::nullopt);
  EXPECT_EQ(normalize_url("WS://H:80").value(), "ws://h/");
}

}  // namespace
}  // namespace kavo::util
