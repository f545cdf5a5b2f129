// The user's own knowledge sources per game: loaded once per game, added and removed
// at once on screen with the list put back when the backend refuses.
import { createSignal } from "solid-js";
import { buildAuthHeaders, getApiBaseUrl } from "../../backend/api";
import { forgetRemovedSourcePrefs } from "./sourcePrefs.store";
import { dedupeUserSources, sourceHostLabel, userSourceId, type SourceRow, type SourceAddFailure } from "./sourceRows";

export interface UserSource {
  id: string;
  url: string;
  host?: string;
  title?: string;
  origin?: string;
}

export type UserSourcesStatus = "idle" | "loading" | "loaded" | "unauthorized" | "failed";

export const USER_SOURCE_ERROR_CODES = [
  "invalid_game_id",
  "validation_failed",
  "invalid_url",
  "invalid_id",
  "game_not_found",
  "not_found",
  "source_limit_reached",
  "conflict_retry",
  "rate_limited",
] as const;
export type UserSourceErrorCode = (typeof USER_SOURCE_ERROR_CODES)[number];

export class UserSourcesApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code: UserSourceErrorCode | "unauthenticated" | null = null,
    readonly reason: string | null = null,
    readonly limit: number | null = null,
  ) {
    super(message);
    this.name = "UserSourcesApiError";
  }
}

export interface AddSourceRequest {
  url: string;
  title?: string;
  origin?: "used_page";
}

export type AddSourceResult =
  | { ok: true; source: UserSource; duplicate: boolean }
  | { ok: false; failure: SourceAddFailure; reason: string | null; limit: number | null };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function userSourcesPath(gameId: string): string {
  return `/api/me/games/${encodeURIComponent(gameId)}/sources`;
}

function readUserSource(v: unknown): UserSource | undefined {
  if (!isObject(v) || typeof v.id !== "string" || typeof v.url !== "string") return undefined;
  const out: UserSource = { id: v.id, url: v.url };
  if (typeof v.host === "string") out.host = v.host;
  if (typeof v.title === "string") out.title = v.title;
  if (typeof v.origin === "string") out.origin = v.origin;
  return out;
}

export async function userSourcesFetch(path: string, method: string, body?: unknown): Promise<unknown> {
  let auth: Record<string, string>;
  try {
    auth = await buildAuthHeaders();
  } catch {
    throw new UserSourcesApiError("api-user-sources: no credential", 401, "unauthenticated");
  }
  const headers: Record<string, string> = { ...auth, Accept: "application/json" };
  const init: RequestInit = { method, headers };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response: Response;
  try {
    response = await globalThis.fetch(getApiBaseUrl() + path, init);
  } catch {
    throw new UserSourcesApiError(`api-user-sources: ${path} did not reach the backend`, 0);
  }
  let json: unknown = {};
  try {
    const text = await response.text();
    json = text === "" ? {} : JSON.parse(text);
  } catch {
    json = {};
  }
  if (response.status < 200 || response.status > 299) {
    const b = isObject(json) ? json : {};
    const code = (USER_SOURCE_ERROR_CODES as readonly unknown[]).includes(b.error) ? (b.error as UserSourceErrorCode) : null;
    throw new UserSourcesApiError(
      `api-user-sources: ${path} failed with ${response.status}`,
      response.status,
      code,
      typeof b.reason === "string" ? b.reason : null,
      typeof b.limit === "number" ? b.limit : null,
    );
  }
  return json;
}

export async function listUserSources(gameId: string): Promise<UserSource[]> {
  const json = await userSourcesFetch(userSourcesPath(gameId), "GET");
  const list = isObject(json) && Array.isArray(json.sources) ? json.sources : [];
  return list.map(readUserSource).filter((s): s is UserSource => s !== undefined);
}

export async function addUserSource(gameId: string, request: AddSourceRequest): Promise<{ source: UserSource; duplicate: boolean }> {
  const json = await userSourcesFetch(userSourcesPath(gameId), "POST", request);
  const source = isObject(json) ? readUserSource(json.source) : undefined;
  if (!source) throw new UserSourcesApiError("api-user-sources: POST answered without a source", 200);
  return { source, duplicate: isObject(json) && json.duplicate === true };
}

export async function removeUserSource(gameId: string, id: string): Promise<void> {
  await userSourcesFetch(`${userSourcesPath(gameId)}/${encodeURIComponent(id)}`, "DELETE");
}

// --- store ------------------------------------------------------------------

const gameKey = (gameId: string) => `game:${gameId}`;

const [lists, setLists] = createSignal<Readonly<Record<string, readonly UserSource[]>>>({});
const [statuses, setStatuses] = createSignal<Readonly<Record<string, UserSourcesStatus>>>({});
const loaded = new Set<string>();
const inFlight = new Map<string, Promise<void>>();

function setList(gameId: string, list: readonly UserSource[]): void {
  setLists((all) => ({ ...all, [gameKey(gameId)]: list }));
}

function setStatus(gameId: string, status: UserSourcesStatus): void {
  setStatuses((all) => ({ ...all, [gameKey(gameId)]: status }));
}

export function userSourcesForGame(gameId: string): readonly UserSource[] {
  return lists()[gameKey(gameId)] ?? [];
}

export function userSourcesStatusForGame(gameId: string): UserSourcesStatus {
  return statuses()[gameKey(gameId)] ?? "idle";
}

/** Loads the game's list unless it was loaded or is loading; resolves once that load ends. */
export function ensureUserSourcesLoaded(gameId: string): Promise<void> {
  const key = gameKey(gameId);
  if (loaded.has(key)) return Promise.resolve();
  const running = inFlight.get(key);
  if (running) return running;
  setStatus(gameId, "loading");
  const load = (async () => {
    try {
      const list = await listUserSources(gameId);
      loaded.add(key);
      setList(gameId, list);
      setStatus(gameId, "loaded");
    } catch (e) {
      setStatus(gameId, e instanceof UserSourcesApiError && e.status === 401 ? "unauthorized" : "failed");
    } finally {
      inFlight.delete(key);
    }
  })();
  inFlight.set(key, load);
  return load;
}

function addFailure(e: unknown): AddSourceResult {
  if (!(e instanceof UserSourcesApiError)) return { ok: false, failure: "failed", reason: null, limit: null };
  if (e.status === 401) return { ok: false, failure: "unauthorized", reason: null, limit: null };
  switch (e.code) {
    case "invalid_url":
    case "source_limit_reached":
    case "rate_limited":
    case "game_not_found":
      return { ok: false, failure: e.code, reason: e.reason, limit: e.limit };
    default:
      return { ok: false, failure: "failed", reason: e.reason, limit: e.limit };
  }
}

export async function addUserSourceOptimistic(gameId: string, request: AddSourceRequest): Promise<AddSourceResult> {
  let added: { source: UserSource; duplicate: boolean };
  try {
    try {
      added = await addUserSource(gameId, request);
    } catch (e) {
      if (!(e instanceof UserSourcesApiError && e.code === "conflict_retry")) throw e;
      added = await addUserSource(gameId, request);
    }
  } catch (e) {
    return addFailure(e);
  }
  if (!loaded.has(gameKey(gameId))) await ensureUserSourcesLoaded(gameId);
  const list = userSourcesForGame(gameId);
  const at = list.findIndex((s) => s.id === added.source.id);
  setList(gameId, at >= 0 ? list.map((s, i) => (i === at ? added.source : s)) : [added.source, ...list]);
  return { ok: true, source: added.source, duplicate: added.duplicate };
}

/** The snapshot entries that stay (still listed or failed to go), in snapshot order, after the others. */
export function restoreUserSources(
  current: readonly UserSource[],
  snapshot: readonly UserSource[],
  failedIds: readonly string[],
): UserSource[] {
  const currentIds = new Set(current.map((s) => s.id));
  const failed = new Set(failedIds);
  const restored = snapshot.filter((s) => currentIds.has(s.id) || failed.has(s.id));
  const restoredIds = new Set(restored.map((s) => s.id));
  return [...current.filter((s) => !restoredIds.has(s.id)), ...restored];
}

export async function removeUserSourceOptimistic(gameId: string, ids: string | readonly string[]): Promise<{ ok: boolean }> {
  const list = typeof ids === "string" ? [ids] : [...ids];
  if (list.length === 0) return { ok: true };
  const snapshot = userSourcesForGame(gameId);
  const gone = new Set(list);
  setList(
    gameId,
    snapshot.filter((s) => !gone.has(s.id)),
  );
  const outcomes = await Promise.all(
    list.map(async (id) => {
      try {
        await removeUserSource(gameId, id);
        return true;
      } catch (e) {
        return e instanceof UserSourcesApiError && e.status === 404;
      }
    }),
  );
  const removed = list.filter((_, i) => outcomes[i]);
  const failed = list.filter((_, i) => !outcomes[i]);
  forgetRemovedSourcePrefs(gameId, removed);
  if (failed.length === 0) return { ok: true };
  setList(gameId, restoreUserSources(userSourcesForGame(gameId), snapshot, failed));
  return { ok: false };
}

export function resetUserGameSourcesForSignOut(): void {
  setLists({});
  setStatuses({});
  loaded.clear();
  inFlight.clear();
}

// --- workspace list ---------------------------------------------------------

export type WorkspaceSourceRow =
  | (SourceRow & { label: string; origin: "shared" })
  | { id: string; name: string; host: string; url: string; label: string; accent: string; origin: "mine"; priorityValue: number };

function sharedUrl(host: string): string {
  const trimmed = host.trim();
  if (trimmed === "") return "";
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
}

/** Shared (curated) rows first, then the user's own, numbered on after the shared ones. */
export function workspaceSourceRows(shared: readonly SourceRow[], userSources: readonly unknown[]): WorkspaceSourceRow[] {
  const sharedRows: WorkspaceSourceRow[] = shared.map((r) => ({
    ...r,
    url: sharedUrl(typeof r.host === "string" ? r.host : ""),
    label: sourceHostLabel(r.host),
    origin: "shared",
  }));
  const p = shared.reduce((max, r) => (typeof r.priorityValue === "number" && r.priorityValue > max ? r.priorityValue : max), 0);
  const mine: WorkspaceSourceRow[] = dedupeUserSources(userSources).map((row, i) => ({
    id: userSourceId(row.id),
    name: row.name,
    host: row.host,
    url: row.url,
    label: row.name,
    accent: row.accent,
    origin: "mine",
    priorityValue: p + 1 + i,
  }));
  return [...sharedRows, ...mine];
}
