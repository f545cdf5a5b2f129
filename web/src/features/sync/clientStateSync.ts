// Copies registered local-storage keys to the backend per user: one pull at
// start, then pushes of the changed keys in batches, conflicts settled by version.
import type { FetchLike } from "../../backend/api";

export const PUSH_DEBOUNCE_MS = 2000;
export const PUSH_MIN_INTERVAL_MS = 30000;
export const PUSH_BACKOFF_MAX_MS = 5 * 60_000;
export const SYNC_BASELINE_STORAGE_KEY = "kavo.sync_baseline.v1";
/** How long a sign-out waits for the last push before the local copies go. */
export const STOP_FLUSH_WAIT_MS = 3000;

const CLIENT_STATE_PATH = "/api/me/client-state";

/** The server's version of a key as last seen. */
export interface Baseline {
  version: number;
  updated_at: number;
}

/** Supplied by the module that owns a key; the engine writes the key only through it. */
export interface SyncedKeyAdapter {
  get(): unknown;
  set(value: unknown): void;
  remove?(): void;
  /** The local copy is removed at stop only once the server has seen the key. */
  removeRequiresBaseline?: boolean;
  /** Re-reads the local copy after another window wrote it. */
  reload?(): void;
}

export interface SyncEngineDeps {
  fetchImpl: FetchLike;
  getApiBaseUrl(): string;
  buildAuthHeaders(): Promise<Record<string, string>>;
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  getStorageItem(key: string): string | null;
  setStorageItem(key: string, value: string): void;
  removeStorageItem(key: string): void;
  isEnabled(): boolean;
  isOwnerVerified(): boolean;
  warn?(text: string): void;
}

export interface ClientStateSyncEngine {
  registerSyncedKey(key: string, adapter: SyncedKeyAdapter): void;
  adapterOf(key: string): SyncedKeyAdapter | undefined;
  start(): Promise<void>;
  stop(): void;
  /** Pushes the dirty keys now, waiting at most `maxWaitMs` (also for a push already under way). */
  flush(maxWaitMs?: number): Promise<void>;
  pullAll(): Promise<void>;
  notifyLocalChange(key: string): void;
  isStarted(): boolean;
  dirtyKeys(): string[];
  baselineOf(key: string): Baseline | undefined;
}

/** Positive when a is newer: by `updated_at`, then by `version`. */
export function compareBaseline(a: Baseline, b: Baseline): number {
  if (a.updated_at !== b.updated_at) return a.updated_at - b.updated_at;
  return a.version - b.version;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function baselineOf(v: unknown): Baseline | undefined {
  if (!isObject(v) || !isNumber(v.version) || !isNumber(v.updated_at)) return undefined;
  return { version: v.version, updated_at: v.updated_at };
}

async function readJson(response: Response): Promise<{ value: unknown } | undefined> {
  try {
    return { value: JSON.parse(await response.text()) };
  } catch {
    return undefined;
  }
}

export function createClientStateSyncEngine(deps: SyncEngineDeps): ClientStateSyncEngine {
  const adapters = new Map<string, SyncedKeyAdapter>();
  let baselines = new Map<string, Baseline>();
  const dirty = new Set<string>();
  // Every local change counts up its key's counter: a reply covers only the value it carried.
  const changes = new Map<string, number>();
  let started = false;
  let pulledOnce = false;
  let timer: unknown;
  let timerSet = false;
  let pushing: Promise<void> | null = null;
  let lastPushAt = 0;
  let backoff = 0;
  let pulling: Promise<void> | null = null;
  let epoch = 0;

  const safe = (read: () => boolean) => {
    try {
      return read();
    } catch {
      return false;
    }
  };
  const enabled = () => safe(deps.isEnabled);
  const verified = () => safe(deps.isOwnerVerified);
  const warn = (text: string) => {
    try {
      (deps.warn ?? console.warn)(text);
    } catch {
      // Only a diagnostic.
    }
  };

  function loadBaselines(): Map<string, Baseline> {
    const out = new Map<string, Baseline>();
    try {
      const text = deps.getStorageItem(SYNC_BASELINE_STORAGE_KEY);
      const stored: unknown = text == null ? null : JSON.parse(text);
      if (isObject(stored)) {
        for (const [key, v] of Object.entries(stored)) {
          const b = baselineOf(v);
          if (b) out.set(key, b);
        }
      }
    } catch {
      // None.
    }
    return out;
  }

  function storeBaselines(): void {
    try {
      deps.setStorageItem(SYNC_BASELINE_STORAGE_KEY, JSON.stringify(Object.fromEntries(baselines)));
    } catch {
      // The next start pulls again.
    }
  }

  function cancelTimer(): void {
    if (!timerSet) return;
    timerSet = false;
    try {
      deps.clearTimer(timer);
    } catch {
      // Already gone.
    }
  }

  function schedulePush(): void {
    if (timerSet) return;
    const delay = Math.max(PUSH_DEBOUNCE_MS, PUSH_MIN_INTERVAL_MS - (deps.now() - lastPushAt)) + backoff;
    timerSet = true;
    timer = deps.setTimer(() => {
      timerSet = false;
      void push();
    }, delay);
  }

  function backOff(): void {
    backoff = backoff === 0 ? PUSH_DEBOUNCE_MS : Math.min(2 * backoff, PUSH_BACKOFF_MAX_MS);
    schedulePush();
  }

  const changeCount = (key: string) => changes.get(key) ?? 0;

  function applyServerValue(key: string, value: unknown): void {
    try {
      adapters.get(key)?.set(value);
    } catch {
      // The owner refused the value; the local one stands.
    }
  }

  function applyEntry(entry: unknown): void {
    if (!isObject(entry) || typeof entry.key !== "string" || !adapters.has(entry.key)) return;
    const incoming = baselineOf(entry);
    if (!incoming) return;
    const key = entry.key;
    const known = baselines.get(key);
    if (known && compareBaseline(incoming, known) <= 0) return;
    applyServerValue(key, entry.value);
    baselines.set(key, incoming);
    dirty.delete(key);
  }

  async function pullOnce(): Promise<void> {
    const at = epoch;
    let headers: Record<string, string>;
    try {
      headers = await deps.buildAuthHeaders();
    } catch {
      return;
    }
    if (at !== epoch) return;
    let response: Response;
    try {
      response = await deps.fetchImpl(deps.getApiBaseUrl() + CLIENT_STATE_PATH, {
        method: "GET",
        headers: { ...headers, Accept: "application/json" },
      });
    } catch {
      return;
    }
    if (at !== epoch) return;
    if (response.status === 404 || response.status === 410) {
      started = false;
      dirty.clear();
      return;
    }
    if (response.status < 200 || response.status > 299) return;
    const body = await readJson(response);
    if (!body || at !== epoch) return;
    const entries = isObject(body.value) && Array.isArray(body.value.entries) ? body.value.entries : [];
    for (const entry of entries) applyEntry(entry);
    pulledOnce = true;
    storeBaselines();
    if (dirty.size > 0) schedulePush();
  }

  function pullAll(): Promise<void> {
    if (!enabled()) return Promise.resolve();
    if (pulling) return pulling;
    const run = pullOnce().finally(() => {
      if (pulling === run) pulling = null;
    });
    pulling = run;
    return run;
  }

  function rejectPermanently(answer: unknown, sent: ReadonlyMap<string, number>): void {
    const named = isObject(answer) && typeof answer.key === "string" ? answer.key : null;
    if (named !== null && dirty.has(named)) {
      dirty.delete(named);
      warn(`[clientStateSync] dropping unsyncable key after a permanent rejection: ${named}`);
    } else {
      const keys = [...sent.keys()];
      // A key changed since the refused push carries another value: it goes with the next one.
      for (const key of keys) if (changeCount(key) === sent.get(key)) dirty.delete(key);
      warn(
        `[clientStateSync] dropping ${keys.length} key(s) after a permanent rejection (could not isolate the offending key in the batch): ${keys.join(", ")}`,
      );
    }
    backoff = 0;
  }

  function applyResults(answer: unknown, sent: ReadonlyMap<string, number>): void {
    const results = isObject(answer) && Array.isArray(answer.results) ? answer.results : [];
    for (const r of results) {
      if (!isObject(r) || typeof r.key !== "string") continue;
      const key = r.key;
      const server = isObject(r.server_entry) ? r.server_entry : undefined;
      const b = baselineOf(server);
      if (b) baselines.set(key, b);
      const changedSince = !sent.has(key) || changeCount(key) !== sent.get(key);
      if (changedSince) continue; // the newer local value follows against the new baseline
      if (r.status === "rejected_conflict" && server) applyServerValue(key, server.value);
      dirty.delete(key);
    }
  }

  async function pushOnce(): Promise<void> {
    const at = epoch;
    const sent = new Map<string, number>();
    const entries: Array<Record<string, unknown>> = [];
    for (const key of [...dirty]) {
      const adapter = adapters.get(key);
      if (!adapter) continue;
      let value: unknown;
      try {
        value = adapter.get();
      } catch {
        dirty.delete(key);
        continue;
      }
      sent.set(key, changeCount(key));
      const b = baselines.get(key);
      entries.push(b ? { key, value, version: b.version, updated_at: b.updated_at } : { key, value, version: 0 });
    }
    if (entries.length === 0) {
      dirty.clear();
      return;
    }
    let headers: Record<string, string>;
    try {
      headers = await deps.buildAuthHeaders();
    } catch {
      if (at === epoch) backOff();
      return;
    }
    if (at !== epoch) return;
    let response: Response;
    try {
      response = await deps.fetchImpl(deps.getApiBaseUrl() + CLIENT_STATE_PATH, {
        method: "PUT",
        headers: { ...headers, Accept: "application/json", "Content-Type": "application/json" },
        body: JSON.stringify({ entries }),
      });
    } catch {
      if (at === epoch) backOff();
      return;
    }
    if (at !== epoch) return;
    const status = response.status;
    if (status === 404 || status === 410) {
      started = false;
      dirty.clear();
      return;
    }
    if (status === 400 || status === 413 || status === 422) {
      const answer = await readJson(response);
      if (at === epoch) rejectPermanently(answer?.value, sent);
      return;
    }
    if (status < 200 || status > 299) {
      backOff();
      return;
    }
    const answer = await readJson(response);
    if (at !== epoch) return;
    if (!answer) {
      backOff();
      return;
    }
    lastPushAt = deps.now();
    backoff = 0;
    applyResults(answer.value, sent);
    storeBaselines();
    if (dirty.size > 0) schedulePush();
  }

  async function push(): Promise<void> {
    if (pushing) {
      schedulePush();
      return;
    }
    if (!pulledOnce || dirty.size === 0) return;
    if (!verified()) {
      dirty.clear();
      return;
    }
    const run = pushOnce().catch(() => {});
    pushing = run;
    try {
      await run;
    } finally {
      if (pushing === run) pushing = null;
    }
  }

  return {
    registerSyncedKey(key, adapter) {
      adapters.set(key, adapter);
    },
    adapterOf: (key) => adapters.get(key),
    start() {
      if (!enabled() || !verified() || started) return Promise.resolve();
      started = true;
      baselines = loadBaselines();
      return pullAll();
    },
    stop() {
      epoch++;
      if (enabled()) {
        for (const [key, adapter] of adapters) {
          if (adapter.removeRequiresBaseline && !baselines.has(key)) continue;
          try {
            adapter.remove?.();
          } catch {
            // The next start pulls over it.
          }
        }
      }
      started = false;
      pulledOnce = false;
      dirty.clear();
      baselines.clear();
      try {
        deps.removeStorageItem(SYNC_BASELINE_STORAGE_KEY);
      } catch {
        // Nothing to undo.
      }
      cancelTimer();
      pushing = null;
      backoff = 0;
      lastPushAt = 0;
      pulling = null;
    },
    async flush(maxWaitMs = STOP_FLUSH_WAIT_MS) {
      if (!enabled() || !pulledOnce || (dirty.size === 0 && !pushing)) return;
      let expired = false;
      let limitTimer: unknown;
      const limit = new Promise<void>((resolve) => {
        limitTimer = deps.setTimer(() => {
          expired = true;
          resolve();
        }, maxWaitMs);
      });
      const work = (async () => {
        while (pushing && !expired) await pushing;
        if (expired || dirty.size === 0) return;
        cancelTimer();
        await push();
      })();
      await Promise.race([work, limit]);
      try {
        deps.clearTimer(limitTimer);
      } catch {
        // Already fired.
      }
    },
    pullAll,
    notifyLocalChange(key) {
      if (!enabled() || !verified() || !adapters.has(key)) return;
      dirty.add(key);
      changes.set(key, changeCount(key) + 1);
      if (pulledOnce) schedulePush();
    },
    isStarted: () => started,
    dirtyKeys: () => [...dirty],
    baselineOf: (key) => baselines.get(key),
  };
}
