import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKavoTokenSource } from "../../backend/api";
import { FakeShell } from "../../native/fakeShell";
import { createSessionRecord, type SessionRecord } from "../sessions/sessionRecord";
import {
  archiveSession,
  deleteSession,
  knownSessions,
  loadSessionStore,
  registerSessionRemoteSync,
} from "../sessions/sessions.store";
import {
  deleteSessionRemote,
  fetchSessionList,
  parseSessionList,
  MAX_REMEMBERED_DELETES,
  readPendingSessionOps,
  SESSION_REMOTE_PENDING_KEY,
  sessionsDeletedHere,
  setSessionArchivedRemote,
  setSessionRemoteFetch,
  syncSessionsFromBackend,
  wireSessionRemoteSync,
} from "./sessionRemote";

// A small stand-in for the backend's session list: it keeps its own copy and answers
// each method with the status a test sets.
class SessionBackend {
  sessions = new Map<string, Record<string, unknown>>();
  status: Record<string, number> = { GET: 200, PATCH: 200, DELETE: 200 };
  log: Array<{ method: string; path: string; body?: unknown; headers: Record<string, string> }> = [];

  add(id: string, patch: Record<string, unknown> = {}): void {
    this.sessions.set(id, { session_id: id, game_id: null, game_name: null, updated_at: 10, created_at: 5, ...patch });
  }

  fetch = async (input: string, init: RequestInit = {}): Promise<Response> => {
    const method = init.method ?? "GET";
    const path = input.replace(/^https?:\/\/[^/]+/, "");
    const body = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
    this.log.push({ method, path, body, headers: { ...(init.headers as Record<string, string>) } });
    const status = this.status[method] ?? 200;
    if (status !== 200) return new Response("{}", { status, statusText: status === 500 ? "Internal Server Error" : "Other" });
    if (method === "GET") return Response.json({ sessions: [...this.sessions.values()] });
    const id = decodeURIComponent(path.split("/").pop()!);
    if (!this.sessions.has(id)) return new Response("{}", { status: 404, statusText: "Not Found" });
    if (method === "DELETE") this.sessions.delete(id);
    else this.sessions.set(id, { ...this.sessions.get(id), ...(body as object) });
    return new Response(null, { status: 204 });
  };

  calls(method: string): string[] {
    return this.log.filter((c) => c.method === method).map((c) => c.path);
  }
}

let fake: FakeShell;
let backend: SessionBackend;
let warnings: unknown[][];

function record(id: string, patch: Partial<SessionRecord> = {}): SessionRecord {
  return { ...createSessionRecord({ gameId: "ffxiv", gameName: "FFXIV" }, [], 1000), sessionId: id, ...patch };
}

function knownIds(): string[] {
  return knownSessions().map((s) => s.sessionId);
}

function restart(): void {
  loadSessionStore();
}

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  backend = new SessionBackend();
  setSessionRemoteFetch(backend.fetch);
  setKavoTokenSource(() => "tok");
  warnings = [];
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void warnings.push(args));
  fake.storage.setItem("kavo.known_sessions.v1", JSON.stringify([record("a"), record("b")]));
  fake.storage.setItem("kavo.active_session.v1", JSON.stringify(record("a")));
  loadSessionStore();
});

afterEach(() => {
  setSessionRemoteFetch(undefined);
  setKavoTokenSource(() => null);
  registerSessionRemoteSync({ setArchived: () => {}, remove: () => {} });
  vi.restoreAllMocks();
  fake.uninstall();
});

describe("parseSessionList", () => {
  const cases: Array<[string, unknown, unknown[]]> = [
    ["no object", null, []],
    ["sessions not a list", { sessions: {} }, []],
    ["entry without session_id skipped", { sessions: [{ game_id: "x" }, { session_id: 7 }, "s"] }, []],
    [
      "snake_case keys read, wrong types defaulted",
      { sessions: [{ session_id: "s1", game_id: "wow", game_name: 3, agent_id: "ag", agent_name: "Zed", archived: "true", updated_at: "9", created_at: 4 }] },
      [{ id: "s1", gameId: "wow", gameName: null, agentId: "ag", agentName: "Zed", archived: false, updatedAt: 0, createdAt: 4 }],
    ],
    [
      "archived only when true",
      { sessions: [{ session_id: "s2", archived: true }] },
      [{ id: "s2", gameId: null, gameName: null, agentId: null, agentName: null, archived: true, updatedAt: 0, createdAt: 0 }],
    ],
  ];
  for (const [name, json, expected] of cases) it(name, () => expect(parseSessionList(json)).toEqual(expected));
});

describe("fetchSessionList and syncSessionsFromBackend", () => {
  it("reads the list with the bearer token and JSON accept header", async () => {
    backend.add("srv-1");
    expect((await fetchSessionList(backend.fetch)).map((s) => s.id)).toEqual(["srv-1"]);
    expect(backend.log[0]).toMatchObject({ method: "GET", path: "/api/me/sessions" });
    expect(backend.log[0]!.headers).toMatchObject({ Authorization: "Bearer tok", Accept: "application/json" });
  });

  it("a non-2xx answer fails with the status", async () => {
    backend.status.GET = 503;
    await expect(fetchSessionList(backend.fetch)).rejects.toThrow("sessions API error: 503 Other");
  });

  it("merges sessions made on another machine and answers how many were added", async () => {
    backend.add("srv-1", { game_id: "wow", game_name: "WoW", updated_at: 20 });
    backend.add("srv-2", { updated_at: 30 });
    backend.add("srv-old", { archived: true });
    expect(await syncSessionsFromBackend()).toBe(2);
    expect(knownIds().slice(0, 2)).toEqual(["srv-2", "srv-1"]);
  });

  it("any failure is a warning and 0", async () => {
    backend.status.GET = 500;
    expect(await syncSessionsFromBackend()).toBe(0);
    expect(warnings[0]![0]).toBe("[sessions] sync failed (non-fatal):");
    setKavoTokenSource(() => null);
    expect(await syncSessionsFromBackend()).toBe(0);
  });
});

describe("archive and delete reach the backend", () => {
  it("archive PATCHes the flag under the encoded id", async () => {
    backend.add("a/b c");
    expect(await setSessionArchivedRemote("a/b c", true)).toBe(true);
    expect(backend.log[0]).toMatchObject({ method: "PATCH", path: "/api/me/sessions/a%2Fb%20c", body: { archived: true } });
    expect(backend.log[0]!.headers["Content-Type"]).toBe("application/json");
    expect(fake.storage.getItem(SESSION_REMOTE_PENDING_KEY)).toBeNull();
  });

  it("the store's archive and delete go through the wired operations", async () => {
    backend.add("a");
    backend.add("b");
    wireSessionRemoteSync();
    archiveSession("a");
    deleteSession("b");
    await vi.waitFor(() => expect(backend.log.map((c) => c.method)).toEqual(["PATCH", "DELETE"]));
    expect(backend.log[1]!.path).toBe("/api/me/sessions/b");
  });

  const confirmed: Array<[string, number, boolean]> = [
    ["204 confirms", 200, true],
    ["404 means already gone", 404, true],
    ["500 stays pending", 500, false],
    ["401 stays pending", 401, false],
  ];
  for (const [name, status, ok] of confirmed) {
    it(`delete: ${name}`, async () => {
      backend.add("b");
      if (status === 404) backend.sessions.delete("b");
      else backend.status.DELETE = status;
      expect(await deleteSessionRemote("b")).toBe(ok);
      expect(readPendingSessionOps().deleted).toEqual(ok ? [] : ["b"]);
      if (!ok) expect(warnings[0]![0]).toBe("[sessions] delete sync failed (non-fatal):");
    });
  }

  it("a network failure keeps the archive pending with a warning", async () => {
    setSessionRemoteFetch(() => Promise.reject(new TypeError("network down")));
    expect(await setSessionArchivedRemote("a", true)).toBe(false);
    expect(readPendingSessionOps().archived).toEqual({ a: true });
    expect(warnings[0]![0]).toBe("[sessions] archive sync failed (non-fatal):");
  });
});

describe("an unconfirmed delete or archive is not undone by the next merge", () => {
  it("a delete answered 500 does not come back after a restart, and is sent again until confirmed", async () => {
    backend.add("b", { updated_at: 50 });
    wireSessionRemoteSync();
    backend.status.DELETE = 500;
    deleteSession("b");
    await vi.waitFor(() => expect(readPendingSessionOps().deleted).toEqual(["b"]));

    restart();
    expect(await syncSessionsFromBackend()).toBe(0);
    expect(knownIds()).not.toContain("b");
    expect(backend.calls("DELETE")).toEqual(["/api/me/sessions/b", "/api/me/sessions/b"]);

    backend.status.DELETE = 200;
    restart();
    await syncSessionsFromBackend();
    expect(backend.sessions.has("b")).toBe(false);
    expect(readPendingSessionOps().deleted).toEqual([]);
    expect(knownIds()).not.toContain("b");
  });

  it("the last sessions deleted here are remembered after the backend confirmed them, at most 100", async () => {
    for (let i = 0; i < MAX_REMEMBERED_DELETES + 2; i++) await deleteSessionRemote(`s${i}`);
    const ops = readPendingSessionOps();
    expect(ops.deleted).toEqual([]);
    expect(ops.gone).toHaveLength(MAX_REMEMBERED_DELETES);
    expect([ops.gone[0], ops.gone.at(-1)]).toEqual(["s2", `s${MAX_REMEMBERED_DELETES + 1}`]);
    expect(sessionsDeletedHere().has("s1")).toBe(false);
    expect(sessionsDeletedHere().has("s50")).toBe(true);
  });

  it("a confirmed delete is not brought back by a backend list that still names it", async () => {
    wireSessionRemoteSync();
    deleteSession("b");
    await vi.waitFor(() => expect(backend.calls("DELETE")).toEqual(["/api/me/sessions/b"]));
    backend.add("b", { updated_at: 50 });
    await syncSessionsFromBackend();
    expect(knownIds()).not.toContain("b");
  });

  it("a tombstone whose session the backend no longer lists is dropped", async () => {
    fake.storage.setItem(SESSION_REMOTE_PENDING_KEY, JSON.stringify({ deleted: ["gone"], archived: {} }));
    backend.status.DELETE = 500;
    await syncSessionsFromBackend();
    expect(readPendingSessionOps().deleted).toEqual([]);
  });

  it("an archive answered 500 stays archived through the merge, and the retry confirms it", async () => {
    backend.add("a", { updated_at: 50 });
    backend.status.PATCH = 500;
    expect(await setSessionArchivedRemote("a", true)).toBe(false);
    archiveSession("a");
    await syncSessionsFromBackend();
    expect(knownSessions().find((s) => s.sessionId === "a")?.archived).toBe(true);

    backend.status.PATCH = 200;
    await syncSessionsFromBackend();
    expect(backend.sessions.get("a")?.archived).toBe(true);
    expect(readPendingSessionOps().archived).toEqual({});
  });

  it("unreadable pending storage counts as none", () => {
    const cases: string[] = [
      "{",
      "null",
      '{"deleted":"x","archived":[],"gone":{}}',
      '{"deleted":[1,"ok"],"archived":{"a":"yes","b":false},"gone":["g",2]}',
    ];
    const expected = [
      { deleted: [], archived: {}, gone: [] },
      { deleted: [], archived: {}, gone: [] },
      { deleted: [], archived: {}, gone: [] },
      { deleted: ["ok"], archived: { b: false }, gone: ["g"] },
    ];
    cases.forEach((text, i) => {
      fake.storage.setItem(SESSION_REMOTE_PENDING_KEY, text);
      expect(readPendingSessionOps()).toEqual(expected[i]);
    });
  });
});
