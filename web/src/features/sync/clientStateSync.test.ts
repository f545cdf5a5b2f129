import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createClientStateStore, type ClientStateStore } from "../../../test-backend/clientState.mjs";
import {
  compareBaseline,
  createClientStateSyncEngine,
  SYNC_BASELINE_STORAGE_KEY,
  type ClientStateSyncEngine,
  type SyncedKeyAdapter,
} from "./clientStateSync";

const USER = "user_a";
const START = 1_000_000;

interface Request {
  method: string;
  at: number;
  body: { entries: Array<{ key: string; value: unknown; version: number; updated_at?: number }> } | null;
}

let store: ClientStateStore;
let storage: Map<string, string>;
let requests: Request[];
let warnings: string[];
let verified: boolean;
let hold: Promise<void> | null;
let engine: ClientStateSyncEngine;

function makeEngine(): ClientStateSyncEngine {
  return createClientStateSyncEngine({
    fetchImpl: async (_url, init) => {
      const method = init?.method ?? "GET";
      const body = typeof init?.body === "string" ? JSON.parse(init.body) : null;
      requests.push({ method, at: Date.now(), body });
      if (hold) await hold;
      const a = method === "GET" ? store.get(USER) : store.put(USER, body);
      return new Response(JSON.stringify(a.body), { status: a.status });
    },
    getApiBaseUrl: () => "http://backend.test",
    buildAuthHeaders: async () => ({ Authorization: "Bearer t" }),
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    getStorageItem: (k) => storage.get(k) ?? null,
    setStorageItem: (k, v) => void storage.set(k, v),
    removeStorageItem: (k) => void storage.delete(k),
    isEnabled: () => true,
    isOwnerVerified: () => verified,
    warn: (t) => void warnings.push(t),
  });
}

/** A key whose owner keeps its value in memory. */
function ownedKey(key: string, initial: unknown, extra: Partial<SyncedKeyAdapter> = {}) {
  const k = {
    value: initial,
    removed: 0,
    change(next: unknown) {
      k.value = next;
      engine.notifyLocalChange(key);
    },
  };
  engine.registerSyncedKey(key, {
    get: () => k.value,
    set: (v) => void (k.value = v),
    remove: () => void k.removed++,
    ...extra,
  });
  return k;
}

const puts = () => requests.filter((r) => r.method === "PUT");
const sentValues = (key: string) => puts().flatMap((r) => r.body!.entries.filter((e) => e.key === key).map((e) => e.value));

beforeEach(() => {
  vi.useFakeTimers({ now: START });
  store = createClientStateStore({ now: () => Date.now() });
  storage = new Map();
  requests = [];
  warnings = [];
  verified = true;
  hold = null;
  engine = makeEngine();
});
afterEach(() => vi.useRealTimers());

describe("compareBaseline", () => {
  it.each([
    ["same time, higher version is newer", { version: 3, updated_at: 10 }, { version: 2, updated_at: 10 }, 1],
    ["earlier time loses despite a higher version", { version: 9, updated_at: 5 }, { version: 2, updated_at: 10 }, -1],
    ["equal", { version: 2, updated_at: 10 }, { version: 2, updated_at: 10 }, 0],
  ])("%s", (_n, a, b, sign) => {
    expect(Math.sign(compareBaseline(a, b))).toBe(sign);
  });
});

describe("pull", () => {
  it.each<[string, { version: number; updated_at: number } | null, { version: number; updated_at: number }, boolean]>([
    ["no baseline: applied", null, { version: 1, updated_at: 50 }, true],
    ["same time, higher version: applied", { version: 1, updated_at: 100 }, { version: 2, updated_at: 100 }, true],
    ["older time, higher version: kept local", { version: 1, updated_at: 100 }, { version: 5, updated_at: 50 }, false],
    ["equal to the baseline: kept local", { version: 1, updated_at: 100 }, { version: 1, updated_at: 100 }, false],
  ])("%s", async (_n, baseline, server, applied) => {
    if (baseline) storage.set(SYNC_BASELINE_STORAGE_KEY, JSON.stringify({ k: baseline }));
    store.seed(USER, "k", "server", server.version, server.updated_at);
    const k = ownedKey("k", "local");
    await engine.start();
    expect(k.value).toBe(applied ? "server" : "local");
    expect(engine.baselineOf("k")).toEqual(applied ? server : baseline);
  });

  it("ignores entries of keys nobody registered and drops unreadable baselines", async () => {
    storage.set(SYNC_BASELINE_STORAGE_KEY, JSON.stringify({ k: { version: "1", updated_at: 5 } }));
    store.seed(USER, "other", "x");
    store.seed(USER, "k", "server", 1, 1);
    const k = ownedKey("k", "local");
    await engine.start();
    expect(k.value).toBe("server");
    expect(JSON.parse(storage.get(SYNC_BASELINE_STORAGE_KEY)!)).toEqual({ k: { version: 1, updated_at: 1 } });
  });

  it.each([404, 410])("a %i turns the sync off: later changes stay local", async (status) => {
    store.force("GET", status);
    const k = ownedKey("k", 1);
    await engine.start();
    expect(engine.isStarted()).toBe(false);
    k.change(2);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(puts()).toHaveLength(0);
  });

  it("does not start for an owner that is not verified", async () => {
    verified = false;
    ownedKey("k", 1);
    await engine.start();
    expect(requests).toHaveLength(0);
  });
});

describe("push timing", () => {
  it("three changes within 2 s of the pull make one PUT, 2 s after the first change", async () => {
    const k = ownedKey("k", 0);
    await engine.start();
    k.change(1);
    await vi.advanceTimersByTimeAsync(500);
    k.change(2);
    await vi.advanceTimersByTimeAsync(500);
    k.change(3);
    await vi.advanceTimersByTimeAsync(999);
    expect(puts()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(puts().map((r) => r.at - START)).toEqual([2000]);
    expect(sentValues("k")).toEqual([3]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(puts()).toHaveLength(1);
  });

  it("a change after a successful push waits for 30 s since that push", async () => {
    const k = ownedKey("k", 0);
    await engine.start();
    k.change(1);
    await vi.advanceTimersByTimeAsync(2000);
    const first = Date.now();
    await vi.advanceTimersByTimeAsync(5000);
    k.change(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(puts().map((r) => r.at - first)).toEqual([0, 30_000]);
  });

  it("changes before the first pull wait for it, then go", async () => {
    const k = ownedKey("k", 0);
    verified = true;
    k.change(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(requests).toHaveLength(0);
    await engine.start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(sentValues("k")).toEqual([1]);
  });

  it("back-off after failures: 2, 4, 8 s on top of the regular delay, reset by a success", async () => {
    const k = ownedKey("k", 0);
    await engine.start();
    store.force("PUT", 500, { error: "boom" }, 3);
    k.change(1);
    await vi.advanceTimersByTimeAsync(2000 + 4000 + 6000 + 10_000);
    const at = puts().map((r) => r.at - START);
    expect(at).toEqual([2000, 2000 + 4000, 2000 + 4000 + 6000, 2000 + 4000 + 6000 + 10_000]);
    expect(store.entry(USER, "k")?.value).toBe(1);
    k.change(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(puts().at(-1)!.at - puts().at(-2)!.at).toBe(30_000);
  });

  it("a push whose owner is no longer verified sends nothing and forgets the changes", async () => {
    const k = ownedKey("k", 0);
    await engine.start();
    k.change(1);
    verified = false;
    await vi.advanceTimersByTimeAsync(5000);
    expect(puts()).toHaveLength(0);
    expect(engine.dirtyKeys()).toEqual([]);
  });
});

describe("push answers", () => {
  it("a conflict takes the server's value and baseline", async () => {
    const k = ownedKey("k", "mine");
    await engine.start();
    store.seed(USER, "k", "theirs", 4, Date.now());
    k.change("mine-2");
    await vi.advanceTimersByTimeAsync(2000);
    expect(k.value).toBe("theirs");
    expect(engine.baselineOf("k")?.version).toBe(4);
    expect(engine.dirtyKeys()).toEqual([]);
  });

  it("a key changed while its push was in flight stays dirty and its newer value follows", async () => {
    const k = ownedKey("k", 0);
    await engine.start();
    let release!: () => void;
    hold = new Promise((r) => (release = r));
    k.change(1);
    await vi.advanceTimersByTimeAsync(2000);
    k.change(2);
    hold = null;
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.dirtyKeys()).toEqual(["k"]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sentValues("k")).toEqual([1, 2]);
    expect(store.entry(USER, "k")?.value).toBe(2);
    expect(engine.dirtyKeys()).toEqual([]);
  });

  it("a conflict answer does not overwrite a local edit made while the push was in flight", async () => {
    const k = ownedKey("k", "a");
    await engine.start();
    store.seed(USER, "k", "theirs", 7, Date.now());
    let release!: () => void;
    hold = new Promise((r) => (release = r));
    k.change("b");
    await vi.advanceTimersByTimeAsync(2000);
    k.change("c");
    hold = null;
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(k.value).toBe("c");
    await vi.advanceTimersByTimeAsync(30_000);
    // The newer value goes against the server's version and is accepted.
    expect(puts().at(-1)!.body!.entries).toEqual([{ key: "k", value: "c", version: 7, updated_at: expect.any(Number) }]);
    expect(store.entry(USER, "k")).toMatchObject({ value: "c", version: 8 });
  });

  it.each<[string, number, unknown, string[], string]>([
    ["413 naming a key drops only that key", 413, { key: "big" }, ["small"], "dropping unsyncable key after a permanent rejection: big"],
    [
      "413 without a key drops the whole batch",
      413,
      {},
      [],
      "dropping 2 key(s) after a permanent rejection (could not isolate the offending key in the batch): big, small",
    ],
    ["400 naming an unknown key drops the batch", 400, { key: "nope" }, [], "dropping 2 key(s)"],
    ["422 with an unreadable answer drops the batch", 422, "not json", [], "dropping 2 key(s)"],
  ])("%s", async (_n, status, body, left, warning) => {
    const big = ownedKey("big", 0);
    const small = ownedKey("small", 0);
    await engine.start();
    store.force("PUT", status, body);
    big.change(1);
    small.change(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.dirtyKeys()).toEqual(left);
    expect(warnings).toHaveLength(1);
    expect(warnings[0]).toContain(`[clientStateSync] ${warning}`);
    // No new push is scheduled for what is left; it goes with the next change.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(puts()).toHaveLength(1);
  });

  it("the fake's size limit answers 413 with the key, and the engine drops just that key", async () => {
    store = createClientStateStore({ now: () => Date.now(), maxEntryBytes: 10 });
    const big = ownedKey("big", 0);
    const small = ownedKey("small", 0);
    await engine.start();
    big.change("x".repeat(50));
    small.change(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.dirtyKeys()).toEqual(["small"]);
  });

  it.each([404, 410])("a %i on a push turns the sync off", async (status) => {
    const k = ownedKey("k", 0);
    await engine.start();
    store.force("PUT", status);
    k.change(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.isStarted()).toBe(false);
    expect(engine.dirtyKeys()).toEqual([]);
  });
});

describe("stop", () => {
  it("removes local copies, keeping a copy the server has never seen when it asks so", async () => {
    const plain = ownedKey("plain", 1);
    const library = ownedKey("library", 1, { removeRequiresBaseline: true });
    const seen = ownedKey("seen", 1, { removeRequiresBaseline: true });
    store.seed(USER, "seen", 2, 1, 1);
    await engine.start();
    expect(storage.has(SYNC_BASELINE_STORAGE_KEY)).toBe(true);
    engine.stop();
    expect([plain.removed, library.removed, seen.removed]).toEqual([1, 0, 1]);
    expect(storage.has(SYNC_BASELINE_STORAGE_KEY)).toBe(false);
    expect(engine.isStarted()).toBe(false);
  });

  it("a reply that arrives after a stop changes neither values nor baselines", async () => {
    const k = ownedKey("k", "local");
    store.seed(USER, "k", "server", 3, 3);
    let release!: () => void;
    hold = new Promise((r) => (release = r));
    const pulling = engine.start();
    await vi.advanceTimersByTimeAsync(0);
    engine.stop();
    hold = null;
    release();
    await pulling;
    expect(k.value).toBe("local");
    expect(engine.baselineOf("k")).toBeUndefined();
    expect(storage.has(SYNC_BASELINE_STORAGE_KEY)).toBe(false);
  });

  it("a flush before the stop sends the changes not yet pushed", async () => {
    const k = ownedKey("k", 0);
    await engine.start();
    k.change(1);
    await vi.advanceTimersByTimeAsync(500);
    await engine.flush();
    engine.stop();
    expect(sentValues("k")).toEqual([1]);
    expect(store.entry(USER, "k")?.value).toBe(1);
  });

  it("a flush waits for a push in flight, then sends what changed meanwhile", async () => {
    const k = ownedKey("k", 0);
    await engine.start();
    let release!: () => void;
    hold = new Promise((r) => (release = r));
    k.change(1);
    await vi.advanceTimersByTimeAsync(2000);
    k.change(2);
    const flushing = engine.flush();
    hold = null;
    release();
    await vi.advanceTimersByTimeAsync(0);
    await flushing;
    expect(sentValues("k")).toEqual([1, 2]);
  });

  it("a flush gives up after its bounded wait when the backend does not answer", async () => {
    const k = ownedKey("k", 0);
    await engine.start();
    hold = new Promise(() => {});
    k.change(1);
    let done = false;
    const flushing = engine.flush(3000).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(2999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await flushing;
    expect(done).toBe(true);
    engine.stop();
    expect(k.removed).toBe(1);
  });
});
