import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getApiBaseUrl, setKavoTokenSource } from "../../backend/api";
import { FakeShell } from "../../native/fakeShell";
import {
  authExpired,
  clearAuthExpired,
  fetchWsCredentials,
  joinWsUrl,
  linkWiring,
  listenForCredentialRequests,
  wireSession,
  wsBaseOf,
} from "./wsSession";

type Reply = { status: number; body?: unknown } | "network";

let fake: FakeShell;
let replies: Reply[];
let requests: Array<{ url: string; body: unknown; auth: string | null }>;
let stored: string | null;
let setUrls: Array<Record<string, unknown>>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(5_000_000);
  fake = new FakeShell();
  fake.install("main");
  setUrls = [];
  fake.handle("set_ws_url", (args) => (setUrls.push(args), null));
  fake.handle("clear_ws_session", () => null);
  replies = [];
  requests = [];
  stored = null;
  let tokens = 0;
  setKavoTokenSource(() => `tok-${++tokens}`);
  linkWiring({
    fetch: async (url, init) => {
      const headers = init?.headers as Record<string, string>;
      requests.push({ url, body: JSON.parse(String(init?.body)), auth: headers.Authorization ?? null });
      const r = replies.shift() ?? { status: 500 };
      if (r === "network") throw new TypeError("fetch failed");
      return new Response(typeof r.body === "string" ? r.body : JSON.stringify(r.body ?? {}), { status: r.status });
    },
    readSessionId: async () => stored,
    writeSessionId: async (id) => {
      stored = id;
    },
  });
  clearAuthExpired();
});

afterEach(() => {
  fake.uninstall();
  setKavoTokenSource(() => null);
  vi.useRealTimers();
});

const ok = (ws_url: unknown = "/ws/abc", session_id: unknown = "sess-new", extra: object = {}) => ({
  status: 200,
  body: { ws_url, session_id, ...extra },
});

describe("socket address", () => {
  it.each([
    ["https://api.example.com/base", "/ws/x?t=1", "wss://api.example.com/base/ws/x?t=1"],
    ["http://127.0.0.1:8080/", "/ws", "ws://127.0.0.1:8080/ws"],
    ["HTTPS://api.example.com", "/ws", "wss://api.example.com/ws"],
    ["https://api.example.com", "@evil.example/ws", null],
    ["https://api.example.com", ".evil.example/ws", null],
    ["https://api.example.com", ":9443/ws", null],
    ["http://127.0.0.1:8080", "0/ws", null],
  ])("%s + %s", (base, path, expected) => {
    expect(joinWsUrl(wsBaseOf(base), path)).toBe(expected);
  });
});

describe("credentials and wiring", () => {
  it.each<[string, string | null, Reply[], string, Array<unknown>]>([
    ["401 then 200 wires after one retry", null, [{ status: 401 }, ok()], "wired", [{}, {}]],
    ["401 twice ends the sign-in", null, [{ status: 401 }, { status: 401 }], "auth-expired", [{}, {}]],
    [
      "a refused stored session id is retried without it",
      "sess-old",
      [{ status: 400 }, ok()],
      "wired",
      [{ session_id: "sess-old" }, {}],
    ],
    ["400 without a stored id fails", null, [{ status: 400 }], "failed", [{}]],
    ["a numeric ws_url fails", null, [ok(5)], "failed", [{}]],
    ["a body that is not JSON fails", null, [{ status: 200, body: "<html>" }], "failed", [{}]],
    ["an address that leaves the backend's host fails", null, [ok("@evil.example/ws")], "failed", [{}]],
    ["a network failure fails", null, ["network"], "failed", [{}]],
    ["a server error fails without retry", "sess-old", [{ status: 503 }], "failed", [{ session_id: "sess-old" }]],
  ])("%s", async (_name, previous, scripted, result, bodies) => {
    stored = previous;
    replies = scripted;
    expect(await wireSession()).toBe(result);
    expect(requests.map((r) => r.body)).toEqual(bodies);
    expect(requests.map((r) => r.url)).toEqual(bodies.map(() => `${getApiBaseUrl()}/api/session/ws-token`));
    expect(requests[requests.length - 1]!.auth).toBe(`Bearer tok-${requests.length}`);
    expect(setUrls.length).toBe(result === "wired" ? 1 : 0);
    expect(authExpired()).toBe(result === "auth-expired");
    const clears = fake.invokes.filter((i) => i.cmd === "clear_ws_session").length;
    expect(clears).toBe(result === "auth-expired" ? 1 : 0);
    if (result === "wired") expect(stored).toBe("sess-new");
  });

  it("hands url, session id and a whole-number expiry to the native side; 120 s without expires_in", async () => {
    replies = [ok("/ws/a", "s1", { expires_in: 30.5 })];
    await wireSession();
    replies = [ok("/ws/b", "s1")];
    await wireSession();
    const base = wsBaseOf(getApiBaseUrl());
    expect(setUrls).toEqual([
      { url: `${base}/ws/a`, sessionId: "s1", expiresAtMs: 5_030_500 },
      { url: `${base}/ws/b`, sessionId: "s1", expiresAtMs: 5_120_000 },
    ]);
  });

  it("no token is unauthenticated without a request", async () => {
    setKavoTokenSource(() => null);
    expect(await fetchWsCredentials(null)).toBe("unauthenticated");
    expect(requests).toEqual([]);
  });

  it("a refused set_ws_url fails and leaves authExpired as it was", async () => {
    fake.handle("set_ws_url", () => {
      throw "invalid ws url scheme";
    });
    replies = [ok()];
    expect(await wireSession()).toBe("failed");
    expect(authExpired()).toBe(false);
    expect(stored).toBeNull();
  });

  it("two credential requests in quick succession share one wiring", async () => {
    const stop = await listenForCredentialRequests();
    replies = [ok()];
    await Promise.all([
      fake.emitFromNative("kavo://ws-credentials-needed"),
      fake.emitFromNative("kavo://ws-credentials-needed"),
    ]);
    await vi.waitFor(() => expect(setUrls).toHaveLength(1));
    expect(requests).toHaveLength(1);
    stop();
  });

  it.each<[string, Reply[]]>([
    ["the backend cannot be reached", ["network"]],
    ["the backend answers 503", [{ status: 503 }]],
    ["the backend no longer knows the stored session and then fails", [{ status: 400 }, { status: 502 }]],
  ])("after a failed fetch (%s) the next request of the native side fetches again", async (_name, failing) => {
    const stop = await listenForCredentialRequests();
    stored = "sess-old";
    replies = [...failing];
    await fake.emitFromNative("kavo://ws-credentials-needed");
    await vi.waitFor(() => expect(requests).toHaveLength(failing.length));
    await vi.waitFor(() => expect(replies).toHaveLength(0));
    // Let the failed wiring end before the next ask.
    await new Promise((r) => setTimeout(r, 0));
    expect(setUrls).toHaveLength(0);

    replies = [ok("/ws/back", "sess-back")];
    await fake.emitFromNative("kavo://ws-credentials-needed");
    await vi.waitFor(() => expect(setUrls).toHaveLength(1));
    expect(requests).toHaveLength(failing.length + 1);
    expect(setUrls[0]!.url).toBe(`${wsBaseOf(getApiBaseUrl())}/ws/back`);
    expect(stored).toBe("sess-back");
    expect(authExpired()).toBe(false);
    stop();
  });

  it("a fetch that fails while the backend is down is tried again shortly, until it answers", async () => {
    const stop = await listenForCredentialRequests();
    replies = ["network", { status: 503 }, "network", ok("/ws/back", "sess-back")];
    await fake.emitFromNative("kavo://ws-credentials-needed");
    await vi.waitFor(() => expect(setUrls).toHaveLength(1), { timeout: 10000 });
    expect(requests).toHaveLength(4);
    expect(setUrls[0]!.url).toBe(`${wsBaseOf(getApiBaseUrl())}/ws/back`);
    stop();
  });

  it("a token the sign-in service could not give fails the wiring without a sign-out; the next request wires", async () => {
    const stop = await listenForCredentialRequests();
    setKavoTokenSource(() => Promise.reject(new Error("offline")));
    await fake.emitFromNative("kavo://ws-credentials-needed");
    await new Promise((r) => setTimeout(r, 0));
    expect(requests).toEqual([]);
    expect(authExpired()).toBe(false);
    expect(fake.invokes.filter((i) => i.cmd === "clear_ws_session")).toEqual([]);

    setKavoTokenSource(() => "tok-back");
    replies = [ok()];
    await fake.emitFromNative("kavo://ws-credentials-needed");
    await vi.waitFor(() => expect(setUrls).toHaveLength(1));
    expect(requests.map((r) => r.auth)).toEqual(["Bearer tok-back"]);
    stop();
  });
});
