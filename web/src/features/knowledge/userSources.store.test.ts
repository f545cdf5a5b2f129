// The user-source store against the loopback fake backend.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import type { KnowledgeStore } from "../../../test-backend/knowledge.mjs";
import { getApiBaseUrl, setKavoTokenSource } from "../../backend/api";
import { favoriteSourcesForGame, setCustomSourceName, toggleFavoriteSource, customSourceName } from "./sourcePrefs.store";
import {
  addUserSourceOptimistic,
  ensureUserSourcesLoaded,
  removeUserSourceOptimistic,
  resetUserGameSourcesForSignOut,
  restoreUserSources,
  userSourcesForGame,
  userSourcesStatusForGame,
  workspaceSourceRows,
  type UserSource,
} from "./userSources.store";
import { toSourceRows, userSourceId } from "./sourceRows";

const GAME = "elden-ring";
let backend: FakeBackend;
let fake: KnowledgeStore;
let token = "";
const realFetch = globalThis.fetch;

beforeEach(async () => {
  backend = await startFakeBackend();
  fake = (backend.state as unknown as { knowledge: KnowledgeStore }).knowledge;
  backend.state.tickets.set("ticket-k", "user_test_1");
  const signIn = await realFetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-k" }) });
  token = ((await signIn.json()) as { token: string }).token;
  setKavoTokenSource(() => token);
  vi.stubGlobal("fetch", (url: string, init?: RequestInit) => realFetch(backend.url + url.slice(getApiBaseUrl().length), init));
  resetUserGameSourcesForSignOut();
  localStorage.clear();
});
afterEach(async () => {
  vi.unstubAllGlobals();
  await backend.close();
});

const ids = () => userSourcesForGame(GAME).map((s) => s.id);
const requestsOf = (route: string) => fake.log.filter((e) => e.route === route).length;

describe("loading", { timeout: 30_000 }, () => {
  it("loads once; a failed load is retried by the next call", async () => {
    fake.force("sources.list", 500);
    await ensureUserSourcesLoaded(GAME);
    expect(userSourcesStatusForGame(GAME)).toBe("failed");
    await Promise.all([ensureUserSourcesLoaded(GAME), ensureUserSourcesLoaded(GAME)]);
    expect(userSourcesStatusForGame(GAME)).toBe("loaded");
    await ensureUserSourcesLoaded(GAME);
    expect(requestsOf("sources.list")).toBe(2);
  });

  it("without a credential the status is unauthorized and nothing is sent", async () => {
    setKavoTokenSource(() => null);
    await ensureUserSourcesLoaded(GAME);
    expect(userSourcesStatusForGame(GAME)).toBe("unauthorized");
    expect(requestsOf("sources.list")).toBe(0);
  });
});

describe("adding", { timeout: 30_000 }, () => {
  it("puts a new source first, answers a repeat as a duplicate keeping one entry, and refuses http", async () => {
    const first = await addUserSourceOptimistic(GAME, { url: "https://fextralife.example/bosses" });
    expect(first).toMatchObject({ ok: true, duplicate: false });
    expect(userSourcesStatusForGame(GAME)).toBe("loaded");
    await addUserSourceOptimistic(GAME, { url: "https://maps.example/limgrave" });
    const again = await addUserSourceOptimistic(GAME, { url: "https://www.fextralife.example/bosses/" });
    expect(again).toMatchObject({ ok: true, duplicate: true });
    expect(userSourcesForGame(GAME).map((s) => s.url)).toEqual(["https://maps.example/limgrave", "https://fextralife.example/bosses"]);
    expect(await addUserSourceOptimistic(GAME, { url: "http://plain.example" })).toEqual({
      ok: false,
      failure: "invalid_url",
      reason: "scheme_not_https",
      limit: null,
    });
  });

  it("repeats an add once after conflict_retry, and reports the backend's refusals", async () => {
    fake.force("sources.add", 409, { body: { error: "conflict_retry" } });
    expect(await addUserSourceOptimistic(GAME, { url: "https://a.example" })).toMatchObject({ ok: true });
    expect(requestsOf("sources.add")).toBe(2);
    const refusals: Array<[number, unknown, unknown]> = [
      [409, { error: "source_limit_reached", limit: 20 }, { failure: "source_limit_reached", limit: 20 }],
      [429, { error: "rate_limited" }, { failure: "rate_limited" }],
      [404, { error: "game_not_found" }, { failure: "game_not_found" }],
      [409, { error: "conflict_retry" }, { failure: "failed" }], // the repeat meets it too
      [500, "oops", { failure: "failed" }],
    ];
    for (const [status, body, expected] of refusals) {
      fake.force("sources.add", status, { body, times: (body as { error?: string }).error === "conflict_retry" ? 2 : 1 });
      expect(await addUserSourceOptimistic(GAME, { url: "https://b.example" }), JSON.stringify(body)).toMatchObject({ ok: false, ...(expected as object) });
    }
  });
});

describe("removing", { timeout: 30_000 }, () => {
  async function seed(urls: string[]): Promise<UserSource[]> {
    for (const url of urls) await addUserSourceOptimistic(GAME, { url });
    return [...userSourcesForGame(GAME)];
  }

  it("a 500 puts the source back at its place behind sources added meanwhile; a 404 counts as removed", async () => {
    const [c, b, a] = await seed(["https://a.example", "https://b.example", "https://c.example"]);
    // b is already gone on the backend (404); c's DELETE fails once.
    await realFetch(`${backend.url}/api/me/games/${GAME}/sources/${b!.id}`, {
      method: "DELETE",
      headers: { Authorization: `Bearer ${token}` },
    });
    fake.force("sources.remove", 500, { id: c!.id });
    toggleFavoriteSource(GAME, userSourceId(b!.id));
    setCustomSourceName(GAME, userSourceId(b!.id), "Bee");
    toggleFavoriteSource(GAME, userSourceId(c!.id));
    const removal = removeUserSourceOptimistic(GAME, [a!.id, b!.id, c!.id]);
    expect(ids()).toEqual([]);
    const added = addUserSourceOptimistic(GAME, { url: "https://d.example" });
    expect(await removal).toEqual({ ok: false });
    await added;
    expect(userSourcesForGame(GAME).map((s) => s.url)).toEqual(["https://d.example", "https://c.example"]);
    expect(favoriteSourcesForGame(GAME)).toEqual([userSourceId(c!.id)]);
    expect(customSourceName(GAME, userSourceId(b!.id))).toBeUndefined();
  });

  it("an empty list is a success that sends nothing", async () => {
    expect(await removeUserSourceOptimistic(GAME, [])).toEqual({ ok: true });
    expect(requestsOf("sources.remove")).toBe(0);
  });
});

describe("restoreUserSources", () => {
  const s = (id: string) => ({ id, url: `https://${id}.example` });
  it.each([
    ["failed ones return in snapshot order after new ones", ["x", "b"], ["a", "b", "c"], ["a", "c"], ["x", "a", "b", "c"]],
    ["nothing failed keeps the current list", ["b"], ["a", "b"], [], ["b"]],
    ["an id not in the snapshot does not appear", [], ["a"], ["z"], []],
  ])("%s", (_name, current, snapshot, failed, out) =>
    expect(restoreUserSources(current.map(s), snapshot.map(s), failed).map((e) => e.id)).toEqual(out),
  );
});

describe("workspaceSourceRows", () => {
  it("lists shared rows with https addresses first, then the user's numbered on", () => {
    const shared = toSourceRows([
      { id: "r1", url: "wiki.example/a", title: "Wiki" },
      { id: "r2", url: "http://old.example", title: "Old" },
    ]);
    shared.push({ ...shared[0]!, id: "r3", host: "", priorityValue: 7 });
    const rows = workspaceSourceRows(shared, [
      { id: "u1", url: "https://mine.example/x" },
      { id: "u2", url: "mine.example/x/" },
    ]);
    expect(rows.map((r) => [r.id, r.url, r.label, r.origin, r.priorityValue])).toEqual([
      ["r1", "https://wiki.example/a", "wiki.example/a", "shared", 1],
      ["r2", "https://old.example", "old.example", "shared", 2],
      ["r3", "", "", "shared", 7],
      ["user:u1", "https://mine.example/x", "mine.example/x", "mine", 8],
    ]);
  });
});
