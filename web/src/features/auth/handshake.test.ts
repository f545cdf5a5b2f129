import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { FakeShell } from "../../native/fakeShell";
import { currentUser, ensureAuthInitialised, resetAuth } from "./auth.store";
import { resetAuthVault } from "./authVault";
import {
  checkLaunchDeepLinks,
  constantTimeEquals,
  handleAuthDeepLink,
  listenAuthDeepLinks,
  parseAuthCallback,
  randomStateHex,
  resetHandshake,
  startBrowserLogin,
  verifyAuthCallback,
  type AuthDeepLinkResult,
} from "./handshake";
import { createTestProvider } from "./testProvider";

const SNAPSHOT = "/home/player/.local/share/com.kavomate.shell/kavo-auth.stronghold";
const STATE = "a".repeat(64);

describe("parseAuthCallback and verifyAuthCallback", () => {
  const cases: Array<{ url: string; parsed: { ticket: string; state: string } | null }> = [
    { url: `kavomate://auth/callback?ticket=t1&state=${STATE}`, parsed: { ticket: "t1", state: STATE } },
    { url: `kavomate://auth/callback?state=${STATE}&ticket=t%2B1&x=y`, parsed: { ticket: "t+1", state: STATE } },
    { url: `kavomate://auth/callback?state=${STATE}`, parsed: null },
    { url: `kavomate://auth/callback?ticket=&state=${STATE}`, parsed: null },
    { url: "kavomate://auth/callback?ticket=t1", parsed: null },
    { url: `kavomate://other/callback?ticket=t1&state=${STATE}`, parsed: null },
    { url: `kavomate://auth/callback/more?ticket=t1&state=${STATE}`, parsed: null },
    { url: `kavomate://AUTH/callback?ticket=t1&state=${STATE}`, parsed: null },
    { url: `https://auth/callback?ticket=t1&state=${STATE}`, parsed: null },
    { url: `kavomatex://auth/callback?ticket=t1&state=${STATE}`, parsed: null },
    { url: "not a url", parsed: null },
    { url: "", parsed: null },
  ];
  for (const c of cases) {
    it(c.url || "(empty)", () => {
      expect(parseAuthCallback(c.url)).toEqual(c.parsed);
      expect(verifyAuthCallback(c.url, STATE)).toBe(c.parsed ? c.parsed.ticket : null);
    });
  }

  it("refuses a state of the right length that differs in its last character", () => {
    const other = STATE.slice(0, -1) + "b";
    expect(verifyAuthCallback(`kavomate://auth/callback?ticket=t&state=${other}`, STATE)).toBeNull();
    expect(verifyAuthCallback("myapp://auth/callback?ticket=t&state=s", "s", "myapp")).toBe("t");
  });

  it("compares texts whole", () => {
    const cases: Array<[string, string, boolean]> = [
      ["abc", "abc", true],
      ["abc", "abd", false],
      ["abc", "ab", false],
      ["", "", true],
      ["é", "e", false],
    ];
    for (const [a, b, same] of cases) expect(constantTimeEquals(a, b)).toBe(same);
  });

  it("makes 64 lower-case hex characters of 32 random bytes", () => {
    const a = randomStateHex();
    expect(a).toMatch(/^[0-9a-f]{64}$/);
    expect(randomStateHex()).not.toBe(a);
    expect(randomStateHex(3)).toMatch(/^[0-9a-f]{6}$/);
    for (const bad of [0, -1, 1.5, NaN]) expect(() => randomStateHex(bad)).toThrow("byteLength must be a positive integer");
  });
});

describe("the handshake with the fake backend", () => {
  let backend: FakeBackend;
  let fake: FakeShell;
  let diag: string[];

  beforeAll(async () => {
    backend = await startFakeBackend();
  });
  afterAll(() => backend.close());

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_000_000);
    vi.spyOn(console, "log").mockImplementation(() => {});
    fake = new FakeShell();
    fake.install("main");
    backend.state.tickets.set("ticket-ok", "user_test_1");
    backend.state.tickets.set("ticket-2", "user_test_1");
    resetAuth(async () => createTestProvider(backend.url));
    resetAuthVault("test-vault-password");
    resetHandshake();
    backend.requests.length = 0;
    diag = [];
    fake.handle("diag_log", (args) => (diag.push(String(args.line)), null));
  });
  afterEach(() => {
    fake.uninstall();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  /** Starts a login and answers the state the browser was sent with. */
  async function login(): Promise<string> {
    await startBrowserLogin("https://kavomate.example//");
    const opened = fake.opener.opened.at(-1)!;
    const url = new URL(opened);
    expect(`${url.origin}${url.pathname}`).toBe("https://kavomate.example/desktop-login");
    return url.searchParams.get("state")!;
  }

  const callback = (state: string, ticket = "ticket-ok") => `kavomate://auth/callback?ticket=${ticket}&state=${state}`;

  it("a matching callback signs in; the state is stored with its start time and cleared after", async () => {
    const state = await login();
    expect(state).toMatch(/^[0-9a-f]{64}$/);
    await vi.waitFor(() => expect(fake.vault.savedRecord(SNAPSHOT, "kavo-auth", "pending_auth_state")).toBeDefined());
    const record = new TextDecoder().decode(fake.vault.savedRecord(SNAPSHOT, "kavo-auth", "pending_auth_state"));
    expect(JSON.parse(record)).toEqual({ state, started_at: 1_000_000 });
    expect(await handleAuthDeepLink(callback(state))).toBe("signed-in");
    expect(currentUser()).toMatchObject({ id: "user_test_1", email: "player@kavomate.test", displayName: "Test Player" });
    await vi.waitFor(() => expect(fake.vault.savedRecord(SNAPSHOT, "kavo-auth", "pending_auth_state")).toBeUndefined());
    expect(diag).toEqual(["auth-deeplink result=signed-in"]);
    expect(diag.join()).not.toContain(state);
  });

  it("a wrong state is refused and the right callback can still come", async () => {
    const state = await login();
    const cases: Array<[string, AuthDeepLinkResult]> = [
      [callback("f".repeat(64)), "verification-failed"],
      [`kavomate://auth/callback?state=${state}`, "verification-failed"],
      [`kavomate://auth/elsewhere?ticket=ticket-ok&state=${state}`, "verification-failed"],
      [callback(state), "signed-in"],
    ];
    for (const [url, result] of cases) expect(await handleAuthDeepLink(url)).toBe(result);
    expect(backend.requests.filter((r) => r.path === "/test-auth/tickets")).toHaveLength(1);
  });

  it("the same link delivered twice at once signs in once; both report signed-in", async () => {
    const state = await login();
    const results = await Promise.all([handleAuthDeepLink(callback(state)), handleAuthDeepLink(callback(state))]);
    expect(results).toEqual(["signed-in", "signed-in"]);
    expect(backend.requests.filter((r) => r.path === "/test-auth/tickets")).toHaveLength(1);
    expect(diag).toEqual(["auth-deeplink result=signed-in", "auth-deeplink result=signed-in"]);
  });

  it("the same link as typed and as normalised, at once, is verified once", async () => {
    const state = await login();
    const typed = `kavomate://auth/callback?ticket=ticket-ok&state=${state}&from=a b`;
    const results = await Promise.all([handleAuthDeepLink(typed), handleAuthDeepLink(new URL(typed).href)]);
    expect(results).toEqual(["signed-in", "signed-in"]);
    expect(backend.requests.filter((r) => r.path === "/test-auth/tickets")).toHaveLength(1);
  });

  it("two links with the same state: the first consumes it, the second was already used", async () => {
    const state = await login();
    const results = await Promise.all([handleAuthDeepLink(callback(state)), handleAuthDeepLink(callback(state, "ticket-2"))]);
    expect(results).toEqual(["signed-in", "already-used"]);
  });

  it("the used link again: already used at 4 minutes, ignored at 6", async () => {
    const state = await login();
    expect(await handleAuthDeepLink(callback(state))).toBe("signed-in");
    vi.setSystemTime(1_000_000 + 4 * 60_000);
    expect(await handleAuthDeepLink(callback(state))).toBe("already-used");
    vi.setSystemTime(1_000_000 + 6 * 60_000);
    expect(await handleAuthDeepLink(callback(state))).toBe("ignored");
  });

  it("with no login pending: links of the scheme are ignored", async () => {
    expect(await handleAuthDeepLink(callback(STATE))).toBe("ignored");
    expect(await handleAuthDeepLink("kavomate://auth/elsewhere?ticket=x&state=y")).toBe("ignored");
    expect(backend.requests.filter((r) => r.path === "/test-auth/tickets")).toHaveLength(0);
  });

  it("after 15 minutes the right callback is ignored", async () => {
    const state = await login();
    vi.setSystemTime(1_000_000 + 900_000);
    expect(await handleAuthDeepLink(callback(state))).toBe("ignored");
    expect(currentUser()).toBeNull();
  });

  it("a restart between the browser and the callback still verifies, within the 15 minutes only", async () => {
    const state = await login();
    await vi.waitFor(() => expect(fake.vault.hasFile(SNAPSHOT)).toBe(true));
    const restart = () => {
      fake.vault.restart();
      resetHandshake();
      resetAuthVault("test-vault-password");
      resetAuth(async () => createTestProvider(backend.url));
    };
    restart();
    vi.setSystemTime(1_000_000 + 899_999);
    expect(await handleAuthDeepLink(callback("0".repeat(64)))).toBe("verification-failed");
    vi.setSystemTime(1_000_000 + 900_000);
    restart();
    expect(await handleAuthDeepLink(callback(state))).toBe("ignored");
    vi.setSystemTime(1_000_000 + 60_000);
    restart();
    expect(await handleAuthDeepLink(callback(state))).toBe("signed-in");
  });

  it("a stored state of another shape is no pending login and stays stored", async () => {
    fake.handle("plugin:vault|get_store_record", (args) =>
      args.key === "pending_auth_state" ? Array.from(new TextEncoder().encode(STATE)) : null,
    );
    expect(await handleAuthDeepLink(callback(STATE))).toBe("ignored");
    expect(fake.invokes.some((i) => i.cmd === "plugin:vault|remove_store_record")).toBe(false);
  });

  it("a vault that cannot be opened: the login goes on from memory", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.handle("plugin:vault|initialize", () => {
      throw "vault snapshot could not be opened: wrong password or damaged file";
    });
    const state = await login();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^\[browser-login\] /)));
    expect(await handleAuthDeepLink(callback(state))).toBe("signed-in");
    expect(fake.invokes.filter((i) => i.cmd === "plugin:vault|initialize")).toHaveLength(1);
  });

  it("a browser that cannot be opened fails without showing the state", async () => {
    let state = "";
    fake.handle("plugin:opener|open_url", (args) => {
      state = new URL(String(args.url)).searchParams.get("state")!;
      throw `failed to open ${String(args.url)}: no handler (${state})`;
    });
    const error = await startBrowserLogin("https://kavomate.example").catch((e: Error) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(
      "failed to open https://kavomate.example/desktop-login?state=<state>: no handler (<state>)",
    );
    expect((error as Error).message).not.toContain(state);
    await vi.waitFor(() => expect(fake.vault.hasFile(SNAPSHOT)).toBe(true));
  });

  it("a ticket the service refuses after a matching state is ticket-failed", async () => {
    const state = await login();
    expect(await handleAuthDeepLink(callback(state, "ticket-unknown"))).toBe("ticket-failed");
    expect(await handleAuthDeepLink(callback(state))).toBe("already-used");
  });

  it("launch links: the first result that is not ignored; ignored only when one was a callback", async () => {
    expect(await checkLaunchDeepLinks()).toBeUndefined();
    fake.deepLinks.startLinks = ["kavomate://open/home"];
    expect(await checkLaunchDeepLinks()).toBeUndefined();
    fake.deepLinks.startLinks = ["kavomate://open/home", callback(STATE)];
    expect(await checkLaunchDeepLinks()).toBe("ignored");
    // While a login is pending, any other link is a failed verification, and it comes first.
    const state = await login();
    fake.deepLinks.startLinks = ["kavomate://open/home", callback(state)];
    expect(await checkLaunchDeepLinks()).toBe("verification-failed");
    expect(currentUser()).toMatchObject({ id: "user_test_1" });
    const again = await login();
    fake.deepLinks.startLinks = [callback(again, "ticket-2")];
    expect(await checkLaunchDeepLinks()).toBe("signed-in");
    fake.handle("plugin:deep_link|get_current", () => {
      throw "deep link plugin failed";
    });
    expect(await checkLaunchDeepLinks()).toBeUndefined();
  });

  it("listens to the running program's deep links until stopped", async () => {
    const state = await login();
    const results: AuthDeepLinkResult[] = [];
    const stop = listenAuthDeepLinks((r) => results.push(r));
    await vi.waitFor(() => expect(fake.listenerCount("main", "kavo://deeplink")).toBe(1));
    await fake.deepLinks.deliver(callback("1".repeat(64)));
    await fake.deepLinks.deliver(callback(state));
    await vi.waitFor(() => expect(results).toEqual(["verification-failed", "signed-in"]));
    stop();
    expect(fake.listenerCount("main", "kavo://deeplink")).toBe(0);
    await fake.deepLinks.deliver(callback(state));
    await ensureAuthInitialised();
    expect(results).toHaveLength(2);
  });
});
