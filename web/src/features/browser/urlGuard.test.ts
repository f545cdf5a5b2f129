import { describe, expect, it } from "vitest";
import {
  checkOpenableUrl,
  classifyAddress,
  navigationQuarantine,
  parseIpv4,
  parseIpv6,
  quarantineAuditEntry,
  quarantineTab,
  splitHostPath,
  toOpenableHttpUrl,
} from "./urlGuard";
import { makeSourceTab } from "./tabs";

describe("checkOpenableUrl", () => {
  const refused: Array<[string, unknown, string]> = [
    ["not a text", 42, "empty"],
    ["blank", "   ", "empty"],
    ["2,049 characters", `https://example.com/${"a".repeat(2049 - 20)}`, "too_long"],
    ["grows past the cap when serialised", `https://example.com/${" ".repeat(1000)}x`, "too_long"],
    ["user and password", "https://user:pw@example.com/", "userinfo_present"],
    ["ftp", "ftp://example.com/file", "scheme_not_http"],
    ["script", "javascript:alert(1)", "scheme_not_http"],
    ["unparsable with a foreign scheme", "foo:", "scheme_not_http"],
    ["no colon", "http//x", "malformed"],
    ["two dots in a row", "https://a..example.com/", "malformed"],
    ["loopback", "http://127.0.0.1:8080/", "private_host"],
    ["10.x", "http://10.1.2.3/", "private_host"],
    ["hex loopback", "http://0x7f.1/", "private_host"],
    ["carrier-grade NAT", "http://100.64.0.1/", "private_host"],
    ["link-local v4", "http://169.254.1.1/", "private_host"],
    ["172.16/12", "http://172.20.0.1/", "private_host"],
    ["192.168", "http://192.168.1.1/", "private_host"],
    ["IPv6 loopback", "http://[::1]/", "private_host"],
    ["IPv6 unspecified", "http://[::]/", "private_host"],
    ["IPv6 link-local", "http://[fe80::1]/", "private_host"],
    ["IPv6 unique local", "http://[fd00::2]/", "private_host"],
    ["IPv4-mapped 192.168.0.1", "http://[::ffff:192.168.0.1]/", "private_host"],
    ["localhost with a port", "http://localhost:3000/", "private_host"],
    ["single-label name", "http://intranet/", "private_host"],
    [".local", "http://printer.local/", "private_host"],
    [".internal", "https://svc.corp.internal/", "private_host"],
    [".home.arpa", "https://nas.home.arpa/", "private_host"],
    ["public IPv4", "http://8.8.8.8/", "ip_literal"],
    ["global IPv6", "http://[2001:4860:4860::8888]/", "ip_literal"],
    ["IPv4-mapped public", "http://[::ffff:8.8.8.8]/", "ip_literal"],
  ];
  for (const [name, input, reason] of refused) {
    it(`refuses ${name}: ${reason}`, () => expect(checkOpenableUrl(input)).toEqual({ ok: false, reason }));
  }

  const accepted: Array<[string, string, { url: string; host: string; port: string | null }]> = [
    ["a plain https page", " https://Example.com/a?b#c ", { url: "https://example.com/a?b#c", host: "example.com", port: null }],
    ["a port", "http://example.com:8080/x", { url: "http://example.com:8080/x", host: "example.com", port: "8080" }],
    ["a trailing dot, removed", "https://example.com./path", { url: "https://example.com/path", host: "example.com", port: null }],
    ["an IDN host, in punycode", "https://bücher.de/", { url: "https://xn--bcher-kva.de/", host: "xn--bcher-kva.de", port: null }],
    ["a public address shaped like a private suffix inside", "https://local.example.org/", { url: "https://local.example.org/", host: "local.example.org", port: null }],
  ];
  for (const [name, input, verdict] of accepted) {
    it(`accepts ${name}`, () => expect(checkOpenableUrl(input)).toEqual({ ok: true, ...verdict }));
  }
});

describe("host literals", () => {
  it.each([
    ["1.2.3.4", 0x01020304],
    ["0x7f.1", 0x7f000001],
    ["017.1", 0x0f000001],
    ["0x", 0],
    ["16909060", 16909060],
    ["1.2.65535", 0x0102ffff],
  ])("IPv4 %s", (text, value) => expect(parseIpv4(text)).toBe(value));
  it.each(["1.2.3.4.5", "1..2", "256.1.1.1", "1.2.65536", "08", "0xg"])("IPv4 %s fails", (text) => expect(parseIpv4(text)).toBeNull());
  it.each([
    ["::1", [0, 0, 0, 0, 0, 0, 0, 1]],
    ["fe80::1:2", [0xfe80, 0, 0, 0, 0, 0, 1, 2]],
    ["::ffff:192.168.0.1", [0, 0, 0, 0, 0, 0xffff, 0xc0a8, 1]],
    ["1:2:3:4:5:6:7:8", [1, 2, 3, 4, 5, 6, 7, 8]],
  ])("IPv6 %s", (text, groups) => expect(parseIpv6(text)).toEqual(groups));
  it.each(["", "fe80::1%eth0", "1::2::3", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7::8", "::ffff:01.2.3.4", "12345::"])(
    "IPv6 %s fails",
    (text) => expect(parseIpv6(text)).toBeNull(),
  );
});

describe("classifyAddress", () => {
  it.each<[string, ReturnType<typeof classifyAddress>]>([
    ["  ", { kind: "empty" }],
    ["kavo://settings", { kind: "internal", raw: "kavo://settings", reason: "Internal Kavo or system resource" }],
    ["FILE:///etc/passwd", { kind: "internal", raw: "FILE:///etc/passwd", reason: "Internal Kavo or system resource" }],
    ["HTTPS://Example.com/a", { kind: "http", url: "https://example.com/a" }],
    ["http://", { kind: "blocked", raw: "http://", reason: "Malformed URL" }],
    ["localhost:3000", { kind: "blocked", raw: "localhost:3000", reason: "Unsupported URL scheme" }],
    ["mailto:a@b.c", { kind: "blocked", raw: "mailto:a@b.c", reason: "Unsupported URL scheme" }],
    ["wiki.example.org/page?x=1", { kind: "http", url: "https://wiki.example.org/page?x=1" }],
    ["just words", { kind: "blocked", raw: "just words", reason: "Not a valid URL" }],
    ["nodot", { kind: "blocked", raw: "nodot", reason: "Not a valid URL" }],
  ])("%s", (text, expected) => expect(classifyAddress(text)).toEqual(expected));

  it("the loose level opens what the strict guard refuses", () => {
    expect(toOpenableHttpUrl("http://192.168.1.1/")).toBe("http://192.168.1.1/");
    expect(toOpenableHttpUrl("ftp://x.org/")).toBeUndefined();
    expect(toOpenableHttpUrl("example.org")).toBeUndefined();
  });

  it("splitHostPath keeps the port and falls back for non-URLs", () => {
    expect(splitHostPath("https://a.example:8443/p?q#f")).toEqual({ host: "a.example:8443", path: "/p?q#f" });
    expect(splitHostPath("https://a.example")).toEqual({ host: "a.example", path: "/" });
    expect(splitHostPath("not a url", "fallback")).toEqual({ host: "fallback", path: "not a url" });
    expect(splitHostPath("  ")).toEqual({ host: "source", path: "/source" });
  });
});

describe("navigation quarantine", () => {
  const agentTab = makeSourceTab({ url: "https://news.example.com/a", name: "A" }, { openedBy: "agent", status: "embedded" });
  it.each<[string, string, ReturnType<typeof navigationQuarantine>]>([
    ["the same public page", "https://news.example.com/b", { quarantine: false }],
    ["the blank page with a fragment", "about:blank#top", { quarantine: false }],
    ["an empty answer", "", { quarantine: false }],
    ["a private address", "http://192.168.1.1/admin", { quarantine: true, reason: "private_host" }],
    ["localhost", "http://localhost:8080/", { quarantine: true, reason: "private_host" }],
    ["a bare public IP", "http://8.8.8.8/", { quarantine: true, reason: "ip_literal" }],
    ["a file page", "file:///etc/passwd", { quarantine: true, reason: "scheme_not_http" }],
    ["credentials", "https://u:p@news.example.com/", { quarantine: true, reason: "userinfo_present" }],
    ["a long address on a public origin", `https://news.example.com/${"x".repeat(3000)}`, { quarantine: false }],
    ["a long address on a private origin", `http://10.0.0.1/${"x".repeat(3000)}`, { quarantine: true, reason: "private_host" }],
    ["a long unparsable text", `http://[${"x".repeat(3000)}`, { quarantine: true, reason: "too_long" }],
  ])("agent tab on %s", (_name, url, verdict) => expect(navigationQuarantine(agentTab, url)).toEqual(verdict));

  it("never quarantines the user's own tabs or blocked ones", () => {
    const userTab = { ...agentTab, openedBy: undefined };
    expect(navigationQuarantine(userTab, "http://192.168.1.1/")).toEqual({ quarantine: false });
    expect(navigationQuarantine({ ...agentTab, status: "blocked" }, "http://192.168.1.1/")).toEqual({ quarantine: false });
  });

  it("a quarantined tab loses its address and the audit names the host", () => {
    const tab = quarantineTab(agentTab, "http://192.168.1.1/admin", "private_host", 5);
    expect(tab).toMatchObject({ status: "blocked", tone: "private_host", fallbackReason: "private_host", host: "192.168.1.1", path: "/admin", updatedAt: 5 });
    expect(tab.url).toBeUndefined();
    expect(quarantineAuditEntry("http://192.168.1.1/admin", "private_host")).toEqual({
      action: "open_source",
      actor: "agent",
      status: "blocked",
      allowed: false,
      reason: "private_host",
      domain: "192.168.1.1",
      url: "http://192.168.1.1/admin",
    });
    expect(quarantineAuditEntry("file:///x", "scheme_not_http").domain).toBeNull();
  });
});
