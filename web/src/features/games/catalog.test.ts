// The catalogue client against the loopback fake backend, and the enrichment queue.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { setKavoTokenSource } from "../../backend/api";
import {
  catalogImageUrl,
  createEnrichmentQueue,
  enrichLibraryEntry,
  matchSearchResult,
  persistGameMetadata,
  searchGameCatalog,
  type CatalogSearchResult,
} from "./catalog";
import type { GameLibraryEntry } from "./library";

let backend: FakeBackend;
beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());

interface CatalogLog {
  searches: Array<{ q: string; limit: number }>;
  metadata: Array<{ slug: string; body: Record<string, unknown>; signedIn: boolean }>;
}
const catalogLog = async (): Promise<CatalogLog> => (await fetch(`${backend.url}/__control/catalog`)).json() as Promise<CatalogLog>;
beforeEach(async () => {
  await fetch(`${backend.url}/__control/catalog/reset`, { method: "POST" });
});

const live = () => ({ baseUrl: () => backend.url });

describe("searchGameCatalog", () => {
  it("answers the backend's items, provider and attribution", async () => {
    const result = await searchGameCatalog("  portal ", 10, live());
    expect(result.provider).toBe("igdb");
    expect(result.attribution).toBe("Data from the fake catalogue");
    expect(result.items.map((i) => [i.igdbId, i.name])).toEqual([[72, "Portal 2"]]);
    expect((await catalogLog()).searches).toEqual([{ q: "portal", limit: 10 }]);
  });

  it("one character searches nothing and asks nobody", async () => {
    expect(await searchGameCatalog("p", 10, live())).toEqual({ provider: "fallback", items: [] });
    expect((await catalogLog()).searches).toEqual([]);
  });

  it.each([
    ["an empty list from the backend", live()],
    ["no base URL", { baseUrl: () => "" }],
    ["a backend that is down", { baseUrl: () => "http://127.0.0.1:9" }],
    ["an error status", { baseUrl: () => backend.url, fetchImpl: async () => new Response("{}", { status: 503 }) }],
  ])("falls back to the built-in catalogue on %s", async (_n, deps) => {
    const result = await searchGameCatalog("path", 10, deps);
    expect(result.provider).toBe("mock");
    expect(result.attribution).toBeUndefined();
    expect(result.items.map((i) => i.name)).toEqual(["Path of Exile", "Path of Exile 2"]);
    expect(result.items[0]).toEqual({ igdbId: 11133, slug: "path-of-exile", name: "Path of Exile", releaseYear: 2013, platforms: ["PC"] });
  });
});

describe("persistGameMetadata", () => {
  afterEach(() => setKavoTokenSource(() => null));
  const signIn = async () => {
    backend.state.tickets.set("ticket-cat", "user_test_1");
    const answer = await fetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-cat" }) });
    const { token } = (await answer.json()) as { token: string };
    setKavoTokenSource(() => token);
  };

  it("posts under the trimmed lower-case slug with the untrimmed one as catalogue slug", async () => {
    await signIn();
    const item = { igdbId: 119133, slug: " Elden-Ring ", name: "Elden Ring", cover: { imageId: "co4jni", url: "https://img/co4jni.jpg" } };
    expect(await persistGameMetadata(item, { ...live(), enabled: true })).toBe(true);
    expect((await catalogLog()).metadata).toEqual([
      {
        slug: "elden-ring",
        signedIn: true,
        body: { slug: "elden-ring", name: "Elden Ring", igdbId: 119133, igdbSlug: " Elden-Ring ", coverImageId: "co4jni", coverImageUrl: "https://img/co4jni.jpg" },
      },
    ]);
  });

  it.each([
    ["the flag off", { igdbId: 72, slug: "portal-2", name: "P" }, { enabled: false }],
    ["a blank slug", { igdbId: 72, slug: "  ", name: "P" }, {}],
    ["a zero id", { igdbId: 0, slug: "portal-2", name: "P" }, {}],
    ["no base URL", { igdbId: 72, slug: "portal-2", name: "P" }, { baseUrl: () => "" }],
  ])("sends nothing with %s", async (_n, item, deps) => {
    await signIn();
    expect(await persistGameMetadata(item, { ...live(), enabled: true, ...deps })).toBe(false);
    expect((await catalogLog()).metadata).toEqual([]);
  });

  it("is false when the backend refuses, and never throws", async () => {
    expect(await persistGameMetadata({ igdbId: 72, slug: "portal-2", name: "P" }, { ...live(), enabled: true })).toBe(false);
    expect(await persistGameMetadata({ igdbId: 72, slug: "unknown-game", name: "P" }, { ...live(), enabled: true })).toBe(false);
  });
});

describe("matching and image addresses", () => {
  const items = [
    { name: "The Witcher", slug: "the-witcher" },
    { name: "Path  of Exile", slug: "poe" },
    { name: "Other", slug: "baldurs-gate-3" },
  ];
  it.each([
    ["path of exile ", "Path  of Exile"],
    ["Baldur's Gate 3", "Other"],
    ["The Witcher!", "The Witcher"],
    ["Witcher", undefined],
  ])("%j matches %j", (name, found) => {
    expect(matchSearchResult(items, name)?.name).toBe(found);
  });

  it("builds plain and retina addresses on the host", () => {
    expect(catalogImageUrl("co1/x", "t_cover_big", false, "https://images.example/")).toBe("https://images.example/igdb/image/upload/t_cover_big/co1%2Fx.jpg");
    expect(catalogImageUrl("co1", "t_cover_big", true, "https://images.example")).toBe("https://images.example/igdb/image/upload/t_cover_big_2x/co1.jpg");
  });
});

describe("enrichment queue", () => {
  const deferred = () => {
    let resolve!: () => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("runs at most two at a time, first in first out; a failure frees its place", async () => {
    const queue = createEnrichmentQueue();
    const started: string[] = [];
    const gates = new Map<string, ReturnType<typeof deferred>>();
    for (const id of ["a", "b", "c", "d"]) {
      const gate = deferred();
      gates.set(id, gate);
      expect(queue.schedule(id, () => (started.push(id), gate.promise))).toBe(true);
    }
    expect([started, queue.activeCount(), queue.pendingCount()]).toEqual([["a", "b"], 2, 2]);
    gates.get("a")!.reject(new Error("catalogue down"));
    await settle();
    expect([started, queue.activeCount(), queue.pendingCount()]).toEqual([["a", "b", "c"], 2, 1]);
    gates.get("b")!.resolve();
    gates.get("c")!.resolve();
    await settle();
    expect([started, queue.activeCount(), queue.pendingCount()]).toEqual([["a", "b", "c", "d"], 1, 0]);
  });

  it("schedules an id once for its life, even after a failure", async () => {
    const queue = createEnrichmentQueue();
    expect(queue.schedule("a", () => Promise.reject(new Error("x")))).toBe(true);
    await settle();
    expect(queue.hasAttempted("a")).toBe(true);
    expect(queue.schedule("a", () => Promise.resolve())).toBe(false);
  });

  const entry = (fields: Partial<GameLibraryEntry>): GameLibraryEntry => ({
    id: "witcher",
    igdbId: null,
    slug: "witcher",
    displayName: "The Witcher",
    source: "manual",
    supportStatus: "universal",
    libraryStatus: "added",
    processBindings: [],
    installPaths: [],
    launchTarget: null,
    addedAt: 1,
    updatedAt: 1,
    ...fields,
  });
  const found: CatalogSearchResult = { provider: "igdb", items: [{ igdbId: 1942, slug: "the-witcher", name: "The Witcher" }, { igdbId: 2, slug: "x", name: "X" }] };

  it.each([
    ["an entry with a cover", { coverImageId: "c" }, false],
    ["an entry with a cover URL", { coverUrl: "u" }, false],
    ["a one-letter name", { displayName: " W " }, false],
    ["an entry that is no library game", { source: "other" }, false],
    ["an entry without a cover", {}, true],
  ])("%s is queued: %s", async (_n, fields, queued) => {
    const applied: Array<[string, number]> = [];
    const persisted: number[] = [];
    const queue = createEnrichmentQueue();
    const done = enrichLibraryEntry(queue, entry(fields), {
      search: async (q, limit) => (expect([q, limit]).toEqual(["The Witcher", 5]), found),
      apply: (id, item) => (applied.push([id, item.igdbId!]), entry({})),
      persist: async (item) => (persisted.push(item.igdbId!), true),
    });
    await settle();
    expect(done).toBe(queued);
    expect(applied).toEqual(queued ? [["witcher", 1942]] : []);
    expect(persisted).toEqual(queued ? [1942] : []);
  });

  it("nothing is applied or saved without a matching item, nor saved when nothing changed", async () => {
    const persisted: unknown[] = [];
    const deps = (answer: CatalogSearchResult, changes: boolean) => ({
      search: async () => answer,
      apply: () => (changes ? entry({}) : undefined),
      persist: async (item: unknown) => (persisted.push(item), true),
    });
    enrichLibraryEntry(createEnrichmentQueue(), entry({}), deps({ provider: "igdb", items: [{ igdbId: 2, slug: "x", name: "X" }] }, true));
    enrichLibraryEntry(createEnrichmentQueue(), entry({}), deps(found, false));
    await settle();
    expect(persisted).toEqual([]);
  });
});
