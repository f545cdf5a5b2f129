// The page's one client-state sync engine over its fetch, clock, timers and local
// storage. Only the signed-in hub starts it; a page whose engine is not started
// (the overlay) announces its changes so that the hub marks them dirty.
import { buildAuthHeaders, getApiBaseUrl } from "../../backend/api";
import { FEATURE_CLIENT_STATE_SYNC } from "../../config/buildSettings";
import { emit, hasNativeShell, listen, type Unlisten } from "../../native/bridge";
import {
  compareBaseline,
  createClientStateSyncEngine,
  type ClientStateSyncEngine,
  type SyncedKeyAdapter,
} from "./clientStateSync";
import { isOwnerVerified } from "./stateOwner";

export { compareBaseline };
export type { SyncedKeyAdapter };

/** Broadcast of a synced key written in a window whose engine is not running: {key}. */
export const CLIENT_STATE_CHANGED_EVENT = "kavo://client-state-changed";

export interface ClientStateLinks {
  /** The signed-in user's id, or null. */
  currentUserId(): string | null;
}

let links: ClientStateLinks = { currentUserId: () => null };

export function linkClientStateSync(next: Partial<ClientStateLinks>): void {
  links = { ...links, ...next };
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function pageEngine(): ClientStateSyncEngine {
  return createClientStateSyncEngine({
    fetchImpl: (input, init) => globalThis.fetch(input, init),
    getApiBaseUrl: () => getApiBaseUrl(),
    buildAuthHeaders,
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    getStorageItem: (key) => storage()?.getItem(key) ?? null,
    setStorageItem: (key, value) => {
      try {
        storage()?.setItem(key, value);
      } catch {
        // Ignored.
      }
    },
    removeStorageItem: (key) => {
      try {
        storage()?.removeItem(key);
      } catch {
        // Ignored.
      }
    },
    isEnabled: () => FEATURE_CLIENT_STATE_SYNC,
    isOwnerVerified: () => isOwnerVerified(links.currentUserId()),
  });
}

let engine = pageEngine();
let unlistenBroadcasts: Unlisten | null = null;
let listening: Promise<void> | null = null;

/** A fresh engine with no keys (tests). */
export function resetClientStateSync(): void {
  unlistenBroadcasts?.();
  unlistenBroadcasts = null;
  listening = null;
  engine = pageEngine();
  links = { currentUserId: () => null };
}

export function isClientStateSyncEnabled(): boolean {
  return FEATURE_CLIENT_STATE_SYNC;
}

/** A second registration of a key replaces the first. */
export function registerSyncedKey(key: string, adapter: SyncedKeyAdapter): void {
  engine.registerSyncedKey(key, adapter);
}

/** The owner of a key wrote it locally. */
export function notifyLocalChange(key: string): void {
  engine.notifyLocalChange(key);
  if (engine.isStarted() || !hasNativeShell() || engine.adapterOf(key) === undefined) return;
  void emit(CLIENT_STATE_CHANGED_EVENT, { key });
}

function heardChange(payload: unknown): void {
  if (!engine.isStarted() || typeof payload !== "object" || payload === null) return;
  const key = (payload as { key?: unknown }).key;
  if (typeof key !== "string") return;
  const adapter = engine.adapterOf(key);
  if (!adapter) return;
  try {
    adapter.reload?.();
  } catch {
    // The value in memory goes as it is.
  }
  engine.notifyLocalChange(key);
}

function listenBroadcasts(): Promise<void> {
  listening ??= listen(CLIENT_STATE_CHANGED_EVENT, (e) => heardChange(e.payload))
    .then((stop) => {
      unlistenBroadcasts = stop;
    })
    .catch(() => {
      listening = null;
    });
  return listening;
}

/** Called by the hub whenever a user is signed in. */
export async function startClientStateSync(): Promise<void> {
  if (!FEATURE_CLIENT_STATE_SYNC) return;
  await listenBroadcasts();
  await engine.start();
}

/** Called at sign-out: the changes not yet pushed go first (bounded wait), then the local copies. */
export async function stopClientStateSync(): Promise<void> {
  try {
    await engine.flush();
  } finally {
    engine.stop();
  }
}

/** The engine of this page (tests and diagnostics). */
export function clientStateEngine(): ClientStateSyncEngine {
  return engine;
}
