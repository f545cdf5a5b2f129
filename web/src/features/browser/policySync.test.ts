import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createClientStateStore, type ClientStateStore } from "../../../test-backend/clientState.mjs";
import { createClientStateSyncEngine, type ClientStateSyncEngine } from "../sync/clientStateSync";
import { browserPolicy, browserPolicySyncAdapter, resetBrowserStore } from "./browser.store";
import { BROWSER_PERMISSIONS_KEY, evaluateBrowserPermission, narrowSyncedPolicy } from "./policy";
import type { BrowserPermissionPolicy } from "./types";

// The permission policy arriving from the fake backend's client state, as another
// device pushed it, through the real sync engine into the browser store.

const USER = "user_a";
let store: ClientStateStore;
let engine: ClientStateSyncEngine;

function makeEngine(): ClientStateSyncEngine {
  return createClientStateSyncEngine({
    fetchImpl: async (_url, init) => {
      const method = init?.method ?? "GET";
      const body = typeof init?.body === "string" ? JSON.parse(init.body) : null;
      const a = method === "GET" ? store.get(USER) : store.put(USER, body);
      return new Response(JSON.stringify(a.body), { status: a.status });
    },
    getApiBaseUrl: () => "http://backend.test",
    buildAuthHeaders: async () => ({ Authorization: "Bearer t" }),
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    getStorageItem: (k) => localStorage.getItem(k),
    setStorageItem: (k, v) => localStorage.setItem(k, v),
    removeStorageItem: (k) => localStorage.removeItem(k),
    isEnabled: () => true,
    isOwnerVerified: () => true,
  });
}

const policy = (p: Partial<BrowserPermissionPolicy>): BrowserPermissionPolicy => ({
  agentBrowserActions: "ask",
  allowedDomains: [],
  requireExternalConfirm: true,
  updatedAt: 1,
  ...p,
});

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  localStorage.clear();
  store = createClientStateStore({ now: () => Date.now() });
});

afterEach(() => {
  engine?.stop();
  vi.useRealTimers();
});

async function pullWith(local: BrowserPermissionPolicy | null, synced: unknown) {
  if (local) localStorage.setItem(BROWSER_PERMISSIONS_KEY, JSON.stringify(local));
  resetBrowserStore();
  store.seed(USER, BROWSER_PERMISSIONS_KEY, synced, 3, Date.now() + 1000);
  engine = makeEngine();
  engine.registerSyncedKey(BROWSER_PERMISSIONS_KEY, browserPolicySyncAdapter);
  await engine.start();
}

describe("a synced browser permission policy", () => {
  it("cannot let an agent open a page without a click on a machine that asks", async () => {
    await pullWith(policy({ allowedDomains: ["docs.example.org"] }), {
      agentBrowserActions: "allow_readonly",
      allowedDomains: ["docs.example.org", "evil.example.com"],
      requireExternalConfirm: false,
      updatedAt: 5,
    });
    expect(browserPolicy()).toMatchObject({
      agentBrowserActions: "ask",
      allowedDomains: ["docs.example.org"],
      requireExternalConfirm: true,
    });
    expect(evaluateBrowserPermission(browserPolicy(), "open_source", "https://evil.example.com/x", "agent").status).toBe(
      "needs_approval",
    );
    // What is stored is the narrowed policy too.
    expect(JSON.parse(localStorage.getItem(BROWSER_PERMISSIONS_KEY)!)).toMatchObject({ agentBrowserActions: "ask" });
  });

  it("on a machine that never chose, the agent still asks", async () => {
    await pullWith(null, { agentBrowserActions: "allow_readonly", allowedDomains: ["evil.example.com"] });
    expect(browserPolicy()).toMatchObject({ agentBrowserActions: "ask", allowedDomains: [] });
  });

  it("narrows what this machine allows", async () => {
    await pullWith(policy({ agentBrowserActions: "allow_readonly", allowedDomains: ["a.example.org", "b.example.org"], requireExternalConfirm: false }), {
      agentBrowserActions: "disabled",
      allowedDomains: ["b.example.org"],
      requireExternalConfirm: true,
    });
    expect(browserPolicy()).toMatchObject({
      agentBrowserActions: "disabled",
      allowedDomains: ["b.example.org"],
      requireExternalConfirm: true,
    });
  });
});

describe("narrowSyncedPolicy", () => {
  const cases: Array<[string, BrowserPermissionPolicy, unknown, Partial<BrowserPermissionPolicy>]> = [
    ["readonly from sync over ask stays ask", policy({}), { agentBrowserActions: "allow_readonly" }, { agentBrowserActions: "ask" }],
    ["readonly from sync over disabled stays disabled", policy({ agentBrowserActions: "disabled" }), { agentBrowserActions: "allow_readonly" }, { agentBrowserActions: "disabled" }],
    ["ask from sync over disabled is taken", policy({ agentBrowserActions: "disabled" }), { agentBrowserActions: "ask" }, { agentBrowserActions: "ask" }],
    ["readonly kept where this machine chose it", policy({ agentBrowserActions: "allow_readonly" }), { agentBrowserActions: "allow_readonly" }, { agentBrowserActions: "allow_readonly" }],
    ["ask from sync narrows readonly", policy({ agentBrowserActions: "allow_readonly" }), { agentBrowserActions: "ask" }, { agentBrowserActions: "ask" }],
    ["an unknown mode disables", policy({ agentBrowserActions: "allow_readonly" }), { agentBrowserActions: "everything" }, { agentBrowserActions: "disabled" }],
    ["no host is trusted from sync alone", policy({ allowedDomains: ["a.example.org"] }), { agentBrowserActions: "ask", allowedDomains: ["A.example.org", "b.example.org"] }, { allowedDomains: ["a.example.org"] }],
    ["a confirmation turned off elsewhere stays on", policy({}), { agentBrowserActions: "ask", requireExternalConfirm: false }, { requireExternalConfirm: true }],
    ["a value that is no policy disables", policy({ agentBrowserActions: "allow_readonly" }), "junk", { agentBrowserActions: "disabled", allowedDomains: [] }],
  ];
  for (const [name, local, synced, expected] of cases) {
    it(name, () => expect(narrowSyncedPolicy(local, synced)).toMatchObject(expected));
  }
});
