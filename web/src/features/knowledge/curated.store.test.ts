// Curated resources and re-check requests against the loopback fake backend.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import type { KnowledgeStore } from "../../../test-backend/knowledge.mjs";
import { getApiBaseUrl, setKavoTokenSource } from "../../backend/api";
import {
  curatedPageState,
  curatedResources,
  curatedResourcesPage,
  ensureCuratedResources,
  loadCuratedResources,
  loadMoreCuratedResources,
  registryRows,
  requestReverify,
  resetCuratedResources,
  reverifyFailure,
} from "./curated.store";
import { toSourceRows } from "./sourceRows";

const GAME = "elden-ring";
let backend: FakeBackend;
let fake: KnowledgeStore;
let urls: string[];
const realFetch = globalThis.fetch;

beforeEach(async () => {
  backend = await startFakeBackend();
  fake = (backend.state as unknown as { knowledge: KnowledgeStore }).knowledge;
  backend.state.tickets.set("ticket-k", "user_test_1");
  const signIn = await realFetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-k" }) });
  const token = ((await signIn.json()) as { token: string }).token;
  setKavoTokenSource(() => token);
  urls = [];
  vi.stubGlobal("fetch", (url: string, init?: RequestInit) => {
    urls.push(url.slice(getApiBaseUrl().length));
    return realFetch(backend.url + url.slice(getApiBaseUrl().length), init);
  });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  resetCuratedResources();
});
afterEach(async () => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  await backend.close();
});

const ids = () => curatedResources(GAME, "curation").map((r) => r.id);

describe("paging", { timeout: 30_000 }, () => {
  it("pages by cursor; a stale cursor reloads the first page and says refreshed", async () => {
    await loadCuratedResources(GAME, "curation");
    expect(curatedResourcesPage(GAME)).toEqual({ loaded: 50, total: 60, hasMore: true, loading: false, notice: null });
    expect(urls).toEqual([`/api/public/games/${GAME}/resources?include_status=curation&limit=50`]);
    fake.staleCursors();
    await loadMoreCuratedResources(GAME);
    expect(curatedResourcesPage(GAME)).toEqual({ loaded: 50, total: 60, hasMore: true, loading: false, notice: "refreshed" });
    await loadMoreCuratedResources(GAME);
    expect(curatedResourcesPage(GAME)).toEqual({ loaded: 60, total: 60, hasMore: false, loading: false, notice: null });
    const rows = curatedResources(GAME, "curation");
    expect(rows.map((r) => r.priorityValue)).toEqual(rows.map((_, i) => i + 1));
    expect(new Set(ids()).size).toBe(60);
    await loadMoreCuratedResources(GAME);
    expect(urls).toHaveLength(4);
  });

  it("a page that repeats loaded ids adds only the new ones; a failed page keeps the rows", async () => {
    await loadCuratedResources(GAME, "curation");
    const repeat = { id: `res-${GAME}-1`, url: "https://x.example", title: "again" };
    const fresh = { id: "new-1", url: "https://y.example", title: "new" };
    fake.force("resources", 200, { body: { sources: [repeat, fresh, fresh, { id: 3 }], count: null, nextCursor: "0.52" } });
    await loadMoreCuratedResources(GAME);
    expect(ids().slice(48)).toEqual([`res-${GAME}-49`, `res-${GAME}-50`, "new-1"]);
    expect(curatedResources(GAME, "curation")[50]!.priorityValue).toBe(51);
    expect(curatedResourcesPage(GAME)).toMatchObject({ total: 60, hasMore: true, notice: null });
    fake.force("resources", 503);
    await loadMoreCuratedResources(GAME);
    expect(curatedPageState(GAME)).toEqual({ cursor: "0.52", total: 60, loading: false, notice: "failed" });
    expect(ids()).toHaveLength(51);
  });

  it("a refresh wins over a plain load still in flight", async () => {
    fake.force("resources", 200, { body: { sources: [{ id: "old", url: "https://o.example", title: "Old" }], count: 1, nextCursor: null } });
    const plain = loadCuratedResources(GAME, "curation");
    const refresh = loadCuratedResources(GAME, "curation", true);
    await Promise.all([plain, refresh]);
    expect(ids()).toHaveLength(50);
    expect(curatedPageState(GAME)).toMatchObject({ total: 60, notice: "refreshed" });
  });

  it("a failed refresh keeps the earlier state with the failed notice; a failed first load gives the default", async () => {
    fake.force("resources", 500);
    await loadCuratedResources("hollow-knight", "default");
    expect(curatedPageState("hollow-knight", "default")).toEqual({ cursor: null, total: null, loading: false, notice: null });
    await loadCuratedResources(GAME, "curation");
    fake.force("resources", 500);
    await loadCuratedResources(GAME, "curation", true);
    expect(curatedPageState(GAME)).toEqual({ cursor: "0.50", total: 60, loading: false, notice: "failed" });
    expect(ids()).toHaveLength(50);
  });

  it("the default mode asks once without a limit", async () => {
    await Promise.all([ensureCuratedResources(GAME), ensureCuratedResources(GAME)]);
    await ensureCuratedResources(GAME);
    expect(urls).toEqual([`/api/public/games/${GAME}/resources`]);
    expect(curatedResources(GAME)).toHaveLength(60);
  });
});

describe("registry rows", () => {
  it("grade health by status and date the last check in UTC", () => {
    const rows = registryRows(
      toSourceRows([
        { id: "1", url: "https://a.example", title: " ", status: "active", lastScrapedAt: "2026-03-04T23:30:00Z" },
        { id: "2", url: "https://b.example/x", title: "B", status: "needs_verification", lastScrapedAt: "garbage" },
        { id: "3", url: "https://c.example", title: "C", status: "stale" },
        { id: "4", url: "https://d.example", title: "D", status: "gone" },
      ]),
    );
    expect(rows.map((r) => [r.name, r.health, r.lastChecked])).toEqual([
      ["a.example", "healthy", "Mar 4, 2026"],
      ["B", "degraded", undefined],
      ["C", "stale", undefined],
      ["D", undefined, undefined],
    ]);
  });
});

describe("re-check requests", { timeout: 30_000 }, () => {
  const page = `https://${GAME}.wiki.example/page-1`;

  it("queues a page, and says so when it was already queued", async () => {
    expect(await requestReverify(GAME, page)).toEqual({ ok: true, already: false });
    expect(await requestReverify(GAME, page)).toEqual({ ok: true, already: true });
  });

  it.each([
    [403, {}, "signed_out"],
    [401, {}, "signed_out"],
    [404, {}, "not_found"],
    [409, { error: "resource_not_reverifiable" }, "not_reverifiable"],
    [429, { error: "reverify_queue_full", scope: "game" }, "queue_full_game"],
    [429, { error: "reverify_queue_full" }, "queue_full"],
    [429, { error: "rate_limited", window: "day" }, "rate_limited_day"],
    [429, { error: "rate_limited" }, "rate_limited_minute"],
    [500, "down", "failed"],
    [200, { queued: false }, "failed"],
  ])("%i %j → %s", async (status, body, failure) => {
    fake.force("reverify", status, { body });
    expect(await requestReverify(GAME, page)).toEqual({ ok: false, failure });
  });

  it("without a credential nothing is sent", async () => {
    setKavoTokenSource(() => null);
    expect(await requestReverify(GAME, page)).toEqual({ ok: false, failure: "signed_out" });
    expect(urls).toEqual([]);
    expect(reverifyFailure(418, null)).toBe("failed");
  });
});
