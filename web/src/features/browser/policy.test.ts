import { describe, expect, it } from "vitest";
import {
  BROWSER_AUDIT_KEY,
  BROWSER_PERMISSIONS_KEY,
  defaultBrowserPolicy,
  evaluateBrowserPermission,
  loadBrowserAudit,
  loadBrowserPolicy,
  makeAuditEntry,
  normalizeDomain,
  sanitizeBrowserPolicy,
  saveBrowserPolicy,
} from "./policy";
import type { AgentBrowserMode, BrowserAction, BrowserActor } from "./types";

function memoryStorage(init: Record<string, string> = {}) {
  const m = new Map(Object.entries(init));
  return {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    removeItem: (k: string) => void m.delete(k),
    map: m,
  };
}

const URL_OK = "https://wiki.example.org/page";

describe("evaluateBrowserPermission", () => {
  const cases: Array<[string, AgentBrowserMode, BrowserAction, BrowserActor, string, string, string[]?]> = [
    ["no public URL for anyone", "allow_readonly", "open_source", "user", "ftp://x.org", "blocked/no_openable_http_url"],
    ["the user's external open", "disabled", "open_external", "user", URL_OK, "allowed/explicit_user_action"],
    ["the user's copy", "disabled", "copy_url", "user", URL_OK, "allowed/user_initiated"],
    ["agent, disabled", "disabled", "open_source", "agent", URL_OK, "blocked/agent_browser_disabled"],
    ["agent, ask", "ask", "open_source", "agent", URL_OK, "needs_approval/manual_approval_required"],
    ["agent, read-only open", "allow_readonly", "open_source", "agent", URL_OK, "allowed/agent_readonly_allowed"],
    ["agent, read-only external", "allow_readonly", "open_external", "agent", URL_OK, "blocked/external_open_requires_user"],
    // The stored host list is kept but grants nothing.
    ["agent, ask, a listed host still asks", "ask", "reload", "agent", URL_OK, "needs_approval/manual_approval_required", ["wiki.example.org"]],
    ["agent, ask, listed host external", "ask", "open_external", "agent", URL_OK, "needs_approval/manual_approval_required", ["wiki.example.org"]],
    ["agent, ask, another host trusted", "ask", "open_source", "agent", URL_OK, "needs_approval/manual_approval_required", ["other.example.org"]],
    ["agent, disabled, trust does not override", "disabled", "open_source", "agent", URL_OK, "blocked/agent_browser_disabled", ["wiki.example.org"]],
  ];
  for (const [name, mode, action, actor, url, expected, trusted] of cases) {
    it(name, () => {
      const policy = { ...defaultBrowserPolicy(), agentBrowserActions: mode, allowedDomains: trusted ?? [] };
      const r = evaluateBrowserPermission(policy, action, url, actor);
      expect(`${r.status}/${r.reason}`).toBe(expected);
      expect(r.allowed).toBe(r.status === "allowed");
    });
  }

  it("names the lower-case host and the URL only when openable", () => {
    const r = evaluateBrowserPermission(defaultBrowserPolicy(), "open_source", "https://WIKI.example.org/x", "user");
    expect(r).toMatchObject({ domain: "wiki.example.org", url: "https://wiki.example.org/x" });
    const none = evaluateBrowserPermission(defaultBrowserPolicy(), "open_source", "nope", "user");
    expect(none.domain).toBeNull();
    expect("url" in none).toBe(false);
  });

  it("an unknown stored mode counts as disabled", () => {
    const policy = { ...defaultBrowserPolicy(), agentBrowserActions: "yolo" as AgentBrowserMode };
    expect(evaluateBrowserPermission(policy, "open_source", URL_OK, "agent").reason).toBe("agent_browser_disabled");
  });
});

describe("normalizeDomain", () => {
  it.each<[string, string | undefined]>([
    ["*.Example.COM.", "example.com"],
    ["https://Docs.Example.org/path?q", "docs.example.org"],
    ["localhost", undefined],
    ["exa mple.com", undefined],
    ["", undefined],
    ["http://[::1]/", undefined],
    ["bad://", undefined],
  ])("%s", (text, expected) => expect(normalizeDomain(text)).toBe(expected));
});

describe("stored policy", () => {
  it.each<[string, Record<string, string> | null, string, boolean]>([
    ["no storage at all", null, "disabled", true],
    ["a fresh profile", {}, "ask", true],
    ["a stored empty text", { [BROWSER_PERMISSIONS_KEY]: "" }, "disabled", true],
    ["text that does not parse", { [BROWSER_PERMISSIONS_KEY]: "{nope" }, "disabled", true],
    ["confirm stored as the text false", { [BROWSER_PERMISSIONS_KEY]: '{"agentBrowserActions":"allow_readonly","requireExternalConfirm":"false"}' }, "allow_readonly", true],
    ["confirm stored as false", { [BROWSER_PERMISSIONS_KEY]: '{"agentBrowserActions":"ask","requireExternalConfirm":false}' }, "ask", false],
  ])("%s", (_name, stored, mode, confirm) => {
    const p = loadBrowserPolicy(stored === null ? null : memoryStorage(stored));
    expect(p.agentBrowserActions).toBe(mode);
    expect(p.requireExternalConfirm).toBe(confirm);
  });

  it("sanitising keeps valid unique domains and a finite time", () => {
    const p = sanitizeBrowserPolicy({ agentBrowserActions: "ask", allowedDomains: ["*.A.com", "a.com", 3, "nodot", "b.org."], updatedAt: Infinity }, 77);
    expect(p).toEqual({ agentBrowserActions: "ask", allowedDomains: ["a.com", "b.org"], requireExternalConfirm: true, updatedAt: 77 });
    expect(sanitizeBrowserPolicy("junk", 1)).toEqual({ ...defaultBrowserPolicy(), updatedAt: 1 });
  });

  it("saving stores the sanitised record", () => {
    const s = memoryStorage();
    saveBrowserPolicy({ agentBrowserActions: "bogus", allowedDomains: ["X.org"], updatedAt: 3 }, s);
    expect(JSON.parse(s.map.get(BROWSER_PERMISSIONS_KEY)!)).toEqual({
      agentBrowserActions: "disabled",
      allowedDomains: ["x.org"],
      requireExternalConfirm: true,
      updatedAt: 3,
    });
  });
});

describe("audit", () => {
  it("an entry carries the detail, else the reason", () => {
    const record = evaluateBrowserPermission(defaultBrowserPolicy(), "copy_url", URL_OK, "user");
    const e = makeAuditEntry(record, null, 36 ** 3);
    expect(e).toMatchObject({ createdAt: 36 ** 3, actor: "user", action: "copy_url", status: "allowed", domain: "wiki.example.org", detail: "user_initiated" });
    expect(e.id).toMatch(/^1000-copy_url-[0-9a-z]{6}$/);
    expect(makeAuditEntry(record, "Title", 1).detail).toBe("Title");
  });

  it("a stored list of 30 with two unknown actions loads as the first 24 valid ones", () => {
    const entries = Array.from({ length: 30 }, (_, i) => ({
      id: `e${i}`,
      createdAt: i,
      actor: "user",
      action: i === 3 || i === 10 ? "delete_everything" : "open_source",
      status: "allowed",
      domain: null,
      detail: "d",
    }));
    const loaded = loadBrowserAudit(memoryStorage({ [BROWSER_AUDIT_KEY]: JSON.stringify(entries) }));
    expect(loaded).toHaveLength(24);
    expect(loaded.map((e) => e.id)).not.toContain("e3");
    expect(loaded.at(-1)!.id).toBe("e25");
  });

  it("fills what a stored entry lacks and drops what is not a list", () => {
    const loaded = loadBrowserAudit(memoryStorage({ [BROWSER_AUDIT_KEY]: JSON.stringify([{ actor: "agent", action: "reload", status: "blocked" }]) }));
    expect(loaded[0]).toMatchObject({ domain: null, detail: "blocked", actor: "agent" });
    expect(loaded[0]!.id).toMatch(/-reload$/);
    expect(loadBrowserAudit(memoryStorage({ [BROWSER_AUDIT_KEY]: '{"a":1}' }))).toEqual([]);
  });
});
