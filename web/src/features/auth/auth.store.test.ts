import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { buildAuthHeaders, getApiBaseUrl, readKavoToken } from "../../backend/api";
import { FakeShell } from "../../native/fakeShell";
import {
  accessGateBlocks,
  alphaStatus,
  refreshAlphaStatus,
  resetAlphaStatusForSignOut,
  setAlphaStatusFetch,
  shouldCheckAlphaStatusNow,
  markAlphaStatusChecked,
  type AlphaStatus,
} from "./alphaStatus.store";
import {
  authError,
  currentUser,
  ensureAuthInitialised,
  getKavoToken,
  isLoaded,
  linkAuth,
  resetAuth,
  signInWithTicket,
  signOut,
} from "./auth.store";
import { authVault, resetAuthVault } from "./authVault";
import { isPublishableKey, type AuthProvider } from "./provider";
import { createTestProvider } from "./testProvider";

const SNAPSHOT = "/home/player/.local/share/com.kavomate.shell/kavo-auth.stronghold";

describe("isPublishableKey", () => {
  const cases: Array<[string, boolean]> = [
    ["pk_test_" + btoa("clerk.kavomate.example$"), true],
    ["pk_live_" + btoa("clerk.kavomate.example$"), true],
    ["pk_test_" + btoa("clerk.kavomate.example$").replace(/=+$/, ""), true],
    ["pk_test_kavomate", false],
    ["pk_test_" + btoa("no-dot-host$"), false],
    ["pk_test_" + btoa("clerk.example"), false],
    ["pk_test_" + btoa("a$b.example$"), false],
    ["sk_test_" + btoa("clerk.kavomate.example$"), false],
    ["pk_test_" + btoa("clerk.kavomate.example$") + " ", false],
    ["", false],
  ];
  for (const [key, ok] of cases) it(JSON.stringify(key), () => expect(isPublishableKey(key)).toBe(ok));
});

describe("the auth module", () => {
  let backend: FakeBackend;
  let fake: FakeShell;

  beforeAll(async () => {
    backend = await startFakeBackend();
  });
  afterAll(() => backend.close());

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
    backend.state.tickets.set("ticket-ok", "user_test_1");
    resetAuthVault("test-vault-password");
    resetAlphaStatusForSignOut();
    setAlphaStatusFetch((url, init) => fetch(url.replace(getApiBaseUrl(), backend.url), init));
  });
  afterEach(() => {
    fake.uninstall();
    vi.restoreAllMocks();
  });

  it("without a sign-in service: loaded, with the not-configured error, nobody signed in", async () => {
    resetAuth(async () => null);
    expect(isLoaded()).toBe(false);
    await ensureAuthInitialised();
    expect([isLoaded(), authError(), currentUser()]).toEqual([true, "clerk_not_configured", null]);
    expect(await getKavoToken()).toBeNull();
    expect(await signInWithTicket("ticket-ok")).toBe(false);
    await expect(buildAuthHeaders()).rejects.toThrow("unauthenticated: no auth credential available");
  });

  it("a token the service cannot give is none for the clients, and unavailable for the socket wiring", async () => {
    const offline = { ...createTestProvider(backend.url), getToken: () => Promise.reject(new Error("offline")) };
    resetAuth(async () => offline);
    expect(await getKavoToken()).toBeNull();
    expect(await readKavoToken()).toBe("unavailable");
  });

  it("a service that fails to load shows its message and still ends loading", async () => {
    const failing: AuthProvider = { ...createTestProvider(backend.url), load: () => Promise.reject(new Error("network down")) };
    resetAuth(async () => failing);
    await ensureAuthInitialised();
    expect([isLoaded(), authError()]).toEqual([true, "network down"]);
    expect(await signInWithTicket("ticket-ok")).toBe(false);
  });

  it("the initialisation runs once for every caller", async () => {
    const factory = vi.fn(async () => createTestProvider(backend.url));
    resetAuth(factory);
    await Promise.all([ensureAuthInitialised(), ensureAuthInitialised(), getKavoToken()]);
    expect(factory).toHaveBeenCalledTimes(1);
  });

  it("a ticket sign-in checks the data owner before the user is set, then gives the token", async () => {
    resetAuth(async () => createTestProvider(backend.url));
    const seen: Array<[string, unknown]> = [];
    linkAuth({ checkStateOwner: (id) => seen.push([id, currentUser()]) });
    expect(await signInWithTicket("ticket-ok")).toBe(true);
    // The service's own change event reads the user too; every check comes before the user is set.
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.every(([id, before]) => id === "user_test_1" && before === null)).toBe(true);
    expect(currentUser()).toEqual({ id: "user_test_1", email: "player@kavomate.test", displayName: "Test Player", avatarUrl: null });
    expect(await buildAuthHeaders()).toEqual({ Authorization: `Bearer ${[...backend.state.sessions.values()].at(-1)!.token}` });
  });

  it("a refused or reused ticket signs nobody in", async () => {
    resetAuth(async () => createTestProvider(backend.url));
    expect(await signInWithTicket("ticket-nope")).toBe(false);
    expect(await signInWithTicket("ticket-ok")).toBe(true);
    await signOut();
    expect(await signInWithTicket("ticket-ok")).toBe(false);
    expect(currentUser()).toBeNull();
  });

  it("sign-out runs every step in order, past failing ones, and leaves no vault record", async () => {
    resetAuth(async () => createTestProvider(backend.url));
    await signInWithTicket("ticket-ok");
    const session = [...backend.state.sessions.keys()].at(-1)!;
    await authVault.setSessionId("ws-session-1");
    await authVault.setPendingAuthState('{"state":"x","started_at":1}');
    await refreshAlphaStatus(currentUser());
    expect(alphaStatus().status).toBe("ready");
    const order: string[] = [];
    linkAuth({
      teardownBackendSession: () => order.push("teardown"),
      stopClientStateSync: () => {
        order.push("sync");
        throw new Error("sync failed");
      },
      resetKnowledgeSources: async () => {
        order.push("sources");
        throw new Error("sources failed");
      },
      clearAccountState: () => order.push(`account:${alphaStatus().status}`),
    });
    await signOut();
    expect(order).toEqual(["teardown", "sync", "sources", "account:idle"]);
    expect(currentUser()).toBeNull();
    await vi.waitFor(() => expect(backend.state.sessions.has(session)).toBe(false));
    expect(fake.vault.savedRecord(SNAPSHOT, "kavo-auth", "session_id")).toBeUndefined();
    expect(fake.vault.savedRecord(SNAPSHOT, "kavo-auth", "pending_auth_state")).toBeUndefined();
    expect(await authVault.getSessionId()).toBeNull();
  });

  it("every change of the service sets the user again", async () => {
    const provider = createTestProvider(backend.url);
    resetAuth(async () => provider);
    await signInWithTicket("ticket-ok");
    const first = currentUser();
    await provider.setActive([...backend.state.sessions.keys()].at(-1)!);
    await vi.waitFor(() => expect(currentUser()).not.toBe(first));
    expect(currentUser()).toEqual(first);
  });

  it("the vault opens once per page; when it cannot, gets answer none and sets fail", async () => {
    resetAuth(async () => null);
    fake.handle("plugin:vault|initialize", () => {
      throw "vault snapshot could not be opened: wrong password or damaged file";
    });
    expect(await authVault.getSessionId()).toBeNull();
    await expect(authVault.setSessionId("s")).rejects.toBe("vault snapshot could not be opened: wrong password or damaged file");
    await expect(authVault.clearSessionId()).resolves.toBeUndefined();
    expect(fake.invokes.filter((i) => i.cmd === "plugin:vault|initialize")).toHaveLength(1);
  });

  // A new page after a restart: the vault and the auth module start over, the backend stays.
  const restart = async () => {
    fake.vault.restart();
    resetAuthVault("test-vault-password");
    resetAuth(async () => createTestProvider(backend.url));
    await ensureAuthInitialised();
  };

  it("the test service keeps its session across restarts until sign-out", async () => {
    resetAuth(async () => createTestProvider(backend.url));
    expect(await signInWithTicket("ticket-ok")).toBe(true);
    const token = await getKavoToken();
    const kept = fake.vault.savedRecord(SNAPSHOT, "kavo-auth", "test_provider_session");
    expect(kept).toBeDefined();
    await restart();
    expect(currentUser()?.id).toBe("user_test_1");
    expect(await getKavoToken()).toBe(token);
    await signOut();
    expect(fake.vault.savedRecord(SNAPSHOT, "kavo-auth", "test_provider_session")).toBeUndefined();
    await restart();
    expect(currentUser()).toBeNull();
    expect(await getKavoToken()).toBeNull();
  });

  it("a kept session the backend no longer knows is dropped; an unreachable backend keeps it for later", async () => {
    resetAuth(async () => createTestProvider(backend.url));
    expect(await signInWithTicket("ticket-ok")).toBe(true);
    const session = [...backend.state.sessions.values()].at(-1)!;

    backend.state.sessions.delete(session.id);
    const unreachable = vi.spyOn(globalThis, "fetch").mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await restart();
    unreachable.mockRestore();
    expect(currentUser()).toBeNull();
    expect(fake.vault.savedRecord(SNAPSHOT, "kavo-auth", "test_provider_session")).toBeDefined();

    backend.state.sessions.set(session.id, session);
    await restart();
    expect(currentUser()?.id).toBe("user_test_1");

    backend.state.sessions.delete(session.id);
    await restart();
    expect(currentUser()).toBeNull();
    expect(fake.vault.savedRecord(SNAPSHOT, "kavo-auth", "test_provider_session")).toBeUndefined();
  });

  it("a new vault client is created when loading it fails; records survive a restart", async () => {
    await authVault.setSessionId("ws-1");
    expect(fake.invokes.map((i) => i.cmd)).toContain("plugin:vault|create_client");
    fake.vault.restart();
    resetAuthVault("test-vault-password");
    expect(await authVault.getSessionId()).toBe("ws-1");
    resetAuthVault("another-password");
    fake.vault.restart();
    expect(await authVault.getSessionId()).toBeNull();
  });
});

describe("the access check", () => {
  let backend: FakeBackend;
  let fake: FakeShell;
  const user = { id: "user_test_1" };
  const setAnswer = (status: number, body: unknown) => {
    backend.state.users.get("user_test_1")!.alpha = { status, body };
  };
  const checks = () => backend.requests.filter((r) => r.path === "/api/me/alpha-status").length;

  beforeAll(async () => {
    backend = await startFakeBackend();
    fake = new FakeShell();
    fake.install("main");
    resetAuthVault("test-vault-password");
    resetAuth(async () => createTestProvider(backend.url));
    await signInWithTicket("ticket-ok");
  });
  afterAll(async () => {
    fake.uninstall();
    await backend.close();
  });
  beforeEach(() => {
    resetAlphaStatusForSignOut();
    setAlphaStatusFetch((url, init) => fetch(url.replace(getApiBaseUrl(), backend.url), init));
    backend.requests.length = 0;
  });

  const cases: Array<{ name: string; status: number; body: unknown; out: AlphaStatus }> = [
    { name: "access without a reason is accepted", status: 200, body: { has_access: true }, out: { status: "ready", hasAccess: true, reason: "accepted" } },
    { name: "no access with an unknown reason is the waitlist", status: 200, body: { has_access: false, reason: "banned" }, out: { status: "ready", hasAccess: false, reason: "no_invite" } },
    { name: "a known reason is kept", status: 200, body: { has_access: false, reason: "invite_revoked" }, out: { status: "ready", hasAccess: false, reason: "invite_revoked" } },
    { name: "access given as a text is a failure", status: 200, body: { has_access: "true" }, out: { status: "error" } },
    { name: "a body that is not JSON is a failure", status: 200, body: "<html>oops</html>", out: { status: "error" } },
    { name: "a 500 is a failure", status: 500, body: { has_access: true }, out: { status: "error" } },
    { name: "a 401 is a failure", status: 401, body: {}, out: { status: "error" } },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      setAnswer(c.status, c.body);
      await refreshAlphaStatus(user);
      expect(alphaStatus()).toEqual(c.out);
    });
  }

  it("sends the bearer token and shows loading while the first check runs", async () => {
    setAnswer(200, { has_access: true });
    const run = refreshAlphaStatus(user);
    expect(alphaStatus()).toEqual({ status: "loading" });
    await run;
    expect(backend.requests.at(-1)!.authorization).toMatch(/^Bearer [0-9a-f]{48}$/);
  });

  it("a second call during a check waits for it", async () => {
    setAnswer(200, { has_access: true });
    await Promise.all([refreshAlphaStatus(user), refreshAlphaStatus(user), refreshAlphaStatus(user)]);
    expect(checks()).toBe(1);
  });

  it("a failed re-check keeps the verdict with a warning; no user means idle", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    setAnswer(200, { has_access: true });
    await refreshAlphaStatus(user);
    setAnswer(500, "down");
    const run = refreshAlphaStatus(user);
    expect(alphaStatus().status).toBe("ready");
    await run;
    expect(alphaStatus()).toEqual({ status: "ready", hasAccess: true, reason: "accepted" });
    expect(warn).toHaveBeenCalledWith("[alpha-status] background recheck failed — keeping last verdict");
    await refreshAlphaStatus(null);
    expect(alphaStatus()).toEqual({ status: "idle" });
    warn.mockRestore();
  });

  it("a reply that comes after sign-out changes nothing", async () => {
    setAnswer(200, { has_access: true });
    const run = refreshAlphaStatus(user);
    resetAlphaStatusForSignOut();
    await run;
    expect(alphaStatus()).toEqual({ status: "idle" });
  });

  it("the 30-second rule", () => {
    resetAlphaStatusForSignOut();
    expect(shouldCheckAlphaStatusNow(false, true, "u", 0)).toBe(true);
    markAlphaStatusChecked("u", 1000);
    const cases: Array<[boolean, boolean, string, number, boolean]> = [
      [false, true, "u", 1000 + 29_999, false],
      [false, true, "u", 1000 + 30_000, true],
      [true, true, "u", 1001, true],
      [false, false, "u", 1001, true],
      [false, true, "other", 1001, true],
    ];
    for (const [force, verdict, id, now, out] of cases) expect(shouldCheckAlphaStatusNow(force, verdict, id, now)).toBe(out);
  });

  it("blocks the hub behind a decided screen only", () => {
    const ready = (hasAccess: boolean): AlphaStatus => ({ status: "ready", hasAccess, reason: hasAccess ? "accepted" : "no_invite" });
    const cases: Array<[boolean, boolean, AlphaStatus, boolean]> = [
      [false, false, { status: "idle" }, false],
      [true, false, { status: "idle" }, true],
      [true, true, { status: "loading" }, false],
      [true, true, { status: "error" }, true],
      [true, true, ready(false), true],
      [true, true, ready(true), false],
    ];
    for (const [loaded, hasUser, alpha, out] of cases) expect(accessGateBlocks(loaded, hasUser, alpha)).toBe(out);
  });
});
