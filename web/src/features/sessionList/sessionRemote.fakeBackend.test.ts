// The session list against the loopback fake backend: what it serves is what the
// client reads, and archive and delete change it as the client expects.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { parseSessionList } from "./sessionRemote";

let backend: FakeBackend;
let token = "";

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());

beforeEach(async () => {
  backend.state.tickets.set("ticket-ok", "user_test_1");
  const signIn = await fetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-ok" }) });
  token = ((await signIn.json()) as { token: string }).token;
});

const call = (method: string, path: string, body?: unknown, auth = true) =>
  fetch(`${backend.url}${path}`, {
    method,
    headers: { ...(auth ? { Authorization: `Bearer ${token}` } : {}), "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });

describe("fake backend session list", () => {
  it("serves seeded sessions the client reads whole", async () => {
    const response = await call("GET", "/api/me/sessions");
    expect(response.status).toBe(200);
    const list = parseSessionList(await response.json());
    expect(list.map((s) => [s.id, s.archived])).toEqual([
      ["seed-session-1", false],
      ["seed-session-2", false],
      ["seed-session-3", true],
    ]);
    expect(list.every((s) => (s.updatedAt ?? 0) > 0 && (s.createdAt ?? 0) > 0)).toBe(true);
  });

  it.each([
    ["no token", "GET", "/api/me/sessions", undefined, false, 401],
    ["archive of an unknown session", "PATCH", "/api/me/sessions/nope", { archived: true }, true, 404],
    ["archive without a boolean", "PATCH", "/api/me/sessions/seed-session-1", { archived: "yes" }, true, 400],
    ["delete of an unknown session", "DELETE", "/api/me/sessions/nope", undefined, true, 404],
    ["a malformed id", "DELETE", "/api/me/sessions/%E0%A4%A", undefined, true, 404],
  ])("refuses %s", async (_name, method, path, body, auth, status) => {
    expect((await call(method, path, body, auth)).status).toBe(status);
  });

  it("archives and deletes, and a forced failure changes nothing", async () => {
    expect((await call("PATCH", "/api/me/sessions/seed-session-2", { archived: true })).status).toBe(200);
    backend.state.sessionList.force("DELETE", 500);
    expect((await call("DELETE", "/api/me/sessions/seed-session-1")).status).toBe(500);
    let list = parseSessionList(await (await call("GET", "/api/me/sessions")).json());
    expect(list.find((s) => s.id === "seed-session-1")).toBeDefined();
    expect(list.find((s) => s.id === "seed-session-2")?.archived).toBe(true);
    expect((await call("DELETE", "/api/me/sessions/seed-session-1")).status).toBe(200);
    list = parseSessionList(await (await call("GET", "/api/me/sessions")).json());
    expect(list.map((s) => s.id)).not.toContain("seed-session-1");
     const deletes = backend.state.sessionList.log.filter((r) => r.method === "DELETE" && r.id === "seed-session-1");
    expect(deletes.map((r) => r.status)).toEqual([500, 200]);
  });
});
