// The local data owner: the stored user data belongs to one account. Another
// account signing in wipes it in two phases (mark, wipe, reload; then commit the
// mark at the next start), so an interrupted switch completes at the next start.
import { emit, hasNativeShell, listen } from "../../native/bridge";

export const STATE_OWNER_KEY = "kavo.state_owner.v1";
export const PENDING_WIPE_KEY = "kavo.state_owner.pending_wipe.v1";
export const STATE_OWNER_CHANGED_EVENT = "kavo://state-owner-changed";

/** The user data of an account, removed when another account signs in. */
export const OWNER_WIPED_KEYS: readonly string[] = [
  "kavo.known_sessions.v1",
  "kavo.active_session.v1",
  "kavo.session_browser.v1",
  "kavo.game-library.v1",
  "kavo.game-library.nudge-suppress.v1",
  "kavo.game_custom_visuals.v1",
  "kavo.favorite_sources.v1",
  "kavo.source_names.v1",
  "kavo.alias_prefs.v1",
  "kavo.basic_agent_overrides.v1",
  "kavo.skill_plugin_installs.v1",
  "kavo.browser_permissions.v1",
  "kavo.browser_permission_audit.v1",
  "kavo.hub_ui_prefs.v1",
  "kavo.sync_baseline.v1",
  // Archive and delete requests still waiting for the server belong to the account too.
  "kavo.session_remote_pending.v1",
];

export type OwnerCheck = "skipped" | "adopted" | "unchanged" | "pending" | "switched";

/** What the owner logic touches beyond its own state; tests replace parts of it. */
export interface OwnerEnvironment {
  storage(): Storage | null;
  hasNativeShell(): boolean;
  emit(event: string): Promise<void>;
  listen(event: string, handler: () => void): Promise<unknown>;
  reload(): void;
  warn(text: string): void;
}

const pageEnvironment: OwnerEnvironment = {
  storage: () => globalThis.localStorage ?? null,
  hasNativeShell,
  emit: (event) => emit(event),
  listen: (event, handler) => listen(event, () => handler()),
  reload: () => globalThis.location?.reload(),
  warn: (text) => console.warn(text),
};

let env: OwnerEnvironment = pageEnvironment;
let reloadPending = false;
let listening = false;

/** Back to a fresh page, with parts of the environment replaced (tests). */
export function resetStateOwner(next: Partial<OwnerEnvironment> = {}): void {
  env = { ...pageEnvironment, ...next };
  reloadPending = false;
  listening = false;
}

export function isReloadPending(): boolean {
  return reloadPending;
}

function ownerText(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const t = value.trim();
  return t === "" ? null : t;
}

function readMarks(): { storage: Storage; owner: string | null; mark: string | null } | null {
  try {
    const storage = env.storage();
    if (!storage) return null;
    return { storage, owner: ownerText(storage.getItem(STATE_OWNER_KEY)), mark: ownerText(storage.getItem(PENDING_WIPE_KEY)) };
  } catch {
    return null;
  }
}

function attempt(run: () => void): boolean {
  try {
    run();
    return true;
  } catch {
    return false;
  }
}

function wipe(storage: Storage): void {
  for (const key of OWNER_WIPED_KEYS) attempt(() => storage.removeItem(key));
}

function reloadOnce(): void {
  if (reloadPending) return;
  reloadPending = true;
  attempt(() => env.reload());
}

function switchTo(storage: Storage, id: string): OwnerCheck {
  const armed = attempt(() => storage.setItem(PENDING_WIPE_KEY, id));
  wipe(storage);
  if (!armed) attempt(() => storage.setItem(STATE_OWNER_KEY, id));
  const fallback = armed ? "" : " (pending-wipe marker could not be armed — single-phase fallback)";
  attempt(() => env.warn(`[state-owner] account switch: wiped ${OWNER_WIPED_KEYS.length} local user-data keys, reloading${fallback}`));
  if (env.hasNativeShell()) {
    try {
      void env.emit(STATE_OWNER_CHANGED_EVENT).catch(() => {});
    } catch {
      // The other window catches up at its next start.
    }
  }
  reloadOnce();
  return "switched";
}

/** Called before a signed-in user is set: binds the stored data to that user, or switches to them. */
export function checkStateOwner(userId: unknown): OwnerCheck {
  const id = ownerText(userId);
  if (id === null) return "skipped";
  const read = readMarks();
  if (!read) return "skipped";
  if (read.mark !== null) return read.mark === id ? "pending" : switchTo(read.storage, id);
  if (read.owner === null) {
    attempt(() => read.storage.setItem(STATE_OWNER_KEY, id));
    return "adopted";
  }
  return read.owner === id ? "unchanged" : switchTo(read.storage, id);
}

/** Commits a switch that a previous page started; runs before any store reads its data. */
export function completePendingWipe(): boolean {
  const read = readMarks();
  if (!read || read.mark === null) return false;
  const { storage, mark } = read;
  if (mark === read.owner) {
    attempt(() => storage.removeItem(PENDING_WIPE_KEY));
    return false;
  }
  wipe(storage);
  if (!attempt(() => storage.setItem(STATE_OWNER_KEY, mark))) return false;
  attempt(() => storage.removeItem(PENDING_WIPE_KEY));
  attempt(() => env.warn("[state-owner] completed a pending account-switch wipe from the previous session"));
  return true;
}

/** True when the stored data belongs to this user and no reload is under way. */
export function isOwnerVerified(userId: unknown): boolean {
  if (reloadPending) return false;
  const id = ownerText(userId);
  if (id === null) return false;
  const read = readMarks();
  return read !== null && read.owner === id;
}

/** Once per page, inside the shell: a switch made in another window reloads this one too. */
export async function listenStateOwnerChanges(): Promise<void> {
  if (listening || !env.hasNativeShell()) return;
  listening = true;
  try {
    await env.listen(STATE_OWNER_CHANGED_EVENT, () => reloadOnce());
  } catch {
    listening = false;
  }
}
