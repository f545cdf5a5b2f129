// The backend's copy of the session list: fetch and merge, archive and delete.
// Archive and delete are checked by their status; until the backend confirms one it
// stays pending here (and in local storage), is sent again before the next merge, and
// the merge does not let the backend's older copy undo it. The ids of the last sessions
// deleted here are kept after the confirmation too, so that an older copy of the known
// sessions (the synced client state) cannot bring one back.
import { buildAuthHeaders, getApiBaseUrl, requestOrThrow, type FetchLike } from "../../backend/api";
import { mergeServerSessions, registerSessionRemoteSync, type SessionSummary } from "../sessions/sessions.store";

export const SESSION_REMOTE_PENDING_KEY = "kavo.session_remote_pending.v1";
export const MAX_REMEMBERED_DELETES = 100;

/** One entry of the backend's list; undefined without a text `session_id`. */
export function parseSessionSummary(raw: unknown): SessionSummary | undefined {
  if (raw === null || typeof raw !== "object") return undefined;
  const entry = raw as Record<string, unknown>;
  if (typeof entry.session_id !== "string") return undefined;
  const text = (value: unknown) => (typeof value === "string" ? value : null);
  const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return {
    id: entry.session_id,
    gameId: text(entry.game_id),
    gameName: text(entry.game_name),
    agentId: text(entry.agent_id),
    agentName: text(entry.agent_name),
    archived: entry.archived === true,
    updatedAt: number(entry.updated_at),
    createdAt: number(entry.created_at),
  };
}

export function parseSessionList(json: unknown): SessionSummary[] {
  const list = json !== null && typeof json === "object" ? (json as { sessions?: unknown }).sessions : undefined;
  if (!Array.isArray(list)) return [];
  return list.map(parseSessionSummary).filter((s): s is SessionSummary => s !== undefined);
}

export function fetchSessionList(fetchImpl?: FetchLike): Promise<SessionSummary[]> {
  return requestOrThrow("sessions", "/api/me/sessions", { parse: parseSessionList, fetchImpl });
}

// --- operations the backend has not confirmed yet ------------------------------

export interface PendingSessionOps {
  /** Sessions deleted here whose delete the backend has not confirmed. */
  deleted: string[];
  /** Archive flags set here that the backend has not confirmed. */
  archived: Record<string, boolean>;
  /** The last sessions deleted here, confirmed or not, oldest first. */
  gone: string[];
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readPendingSessionOps(): PendingSessionOps {
  const empty: PendingSessionOps = { deleted: [], archived: {}, gone: [] };
  let raw: unknown;
  try {
    const text = storage()?.getItem(SESSION_REMOTE_PENDING_KEY);
    raw = text == null ? undefined : JSON.parse(text);
  } catch {
    return empty;
  }
  if (raw === null || typeof raw !== "object") return empty;
  const { deleted, archived, gone } = raw as { deleted?: unknown; archived?: unknown; gone?: unknown };
  const out: PendingSessionOps = { deleted: [], archived: {}, gone: [] };
  if (Array.isArray(deleted)) out.deleted = deleted.filter((id): id is string => typeof id === "string");
  if (Array.isArray(gone)) out.gone = gone.filter((id): id is string => typeof id === "string");
  if (archived !== null && typeof archived === "object" && !Array.isArray(archived)) {
    for (const [id, flag] of Object.entries(archived)) if (typeof flag === "boolean") out.archived[id] = flag;
  }
  return out;
}

function writePending(ops: PendingSessionOps): void {
  try {
    const s = storage();
    if (!s) return;
    if (ops.deleted.length === 0 && Object.keys(ops.archived).length === 0 && ops.gone.length === 0) s.removeItem(SESSION_REMOTE_PENDING_KEY);
    else s.setItem(SESSION_REMOTE_PENDING_KEY, JSON.stringify(ops));
  } catch {
    // Kept in memory for this page only.
  }
}

function changePending(change: (ops: PendingSessionOps) => void): void {
  const ops = readPendingSessionOps();
  change(ops);
  writePending(ops);
}

// --- the calls -------------------------------------------------------------------

let fetchOverride: FetchLike | undefined;

/** Tests hand in their own fetch; undefined restores the global one. */
export function setSessionRemoteFetch(fetchImpl: FetchLike | undefined): void {
  fetchOverride = fetchImpl;
}

async function send(method: string, sessionId: string, body?: unknown): Promise<Response> {
  const headers: Record<string, string> = { Accept: "application/json", ...(await buildAuthHeaders()) };
  const init: RequestInit = { method, headers };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const fetchImpl = fetchOverride ?? globalThis.fetch;
  return fetchImpl(`${getApiBaseUrl()}/api/me/sessions/${encodeURIComponent(sessionId)}`, init);
}

function statusError(response: Response): Error {
  return new Error(`sessions API error: ${response.status} ${response.statusText}`);
}

/** PATCHes the archive flag; true once the backend confirmed it (or does not know the session). */
export async function setSessionArchivedRemote(sessionId: string, archived: boolean): Promise<boolean> {
  changePending((ops) => {
    ops.archived[sessionId] = archived;
  });
  try {
    const response = await send("PATCH", sessionId, { archived });
    if (!response.ok && response.status !== 404) throw statusError(response);
    changePending((ops) => {
      if (ops.archived[sessionId] === archived) delete ops.archived[sessionId];
    });
    return true;
  } catch (error) {
    console.warn("[sessions] archive sync failed (non-fatal):", error);
    return false;
  }
}

/** DELETEs the session; true once the backend confirmed it is gone (404 included). */
export async function deleteSessionRemote(sessionId: string): Promise<boolean> {
  changePending((ops) => {
    if (!ops.deleted.includes(sessionId)) ops.deleted.push(sessionId);
    delete ops.archived[sessionId];
    ops.gone = [...ops.gone.filter((id) => id !== sessionId), sessionId].slice(-MAX_REMEMBERED_DELETES);
  });
  try {
    const response = await send("DELETE", sessionId);
    if (!response.ok && response.status !== 404) throw statusError(response);
    changePending((ops) => {
      ops.deleted = ops.deleted.filter((id) => id !== sessionId);
    });
    return true;
  } catch (error) {
    console.warn("[sessions] delete sync failed (non-fatal):", error);
    return false;
  }
}

/** Sends every unconfirmed archive and delete again, one after another. */
export async function retryPendingSessionOps(): Promise<void> {
  const ops = readPendingSessionOps();
  for (const id of ops.deleted) await deleteSessionRemote(id);
  for (const [id, archived] of Object.entries(ops.archived)) await setSessionArchivedRemote(id, archived);
}

/** The sessions deleted on this machine, confirmed or not. */
export function sessionsDeletedHere(ops: PendingSessionOps = readPendingSessionOps()): Set<string> {
  return new Set([...ops.deleted, ...ops.gone]);
}

/** The backend's list as this machine wants it: sessions deleted here left out, unconfirmed archive flags applied. */
export function applyPendingSessionOps(list: readonly SessionSummary[], ops: PendingSessionOps): SessionSummary[] {
  const deleted = sessionsDeletedHere(ops);
  return list
    .filter((entry) => !deleted.has(entry.id))
    .map((entry) =>
      Object.prototype.hasOwnProperty.call(ops.archived, entry.id) ? { ...entry, archived: ops.archived[entry.id] } : entry,
    );
}

/** Fetches the backend's list and merges it into the known sessions; answers how many were added. */
export async function syncSessionsFromBackend(fetchImpl?: FetchLike): Promise<number> {
  try {
    await retryPendingSessionOps();
    const list = await fetchSessionList(fetchImpl ?? fetchOverride);
    const ops = readPendingSessionOps();
    // A tombstone whose session the backend no longer lists has done its work.
    const listed = new Set(list.map((s) => s.id));
    const gone = ops.deleted.filter((id) => !listed.has(id));
    if (gone.length > 0) changePending((o) => void (o.deleted = o.deleted.filter((id) => !gone.includes(id))));
    return mergeServerSessions(applyPendingSessionOps(list, ops));
  } catch (error) {
    console.warn("[sessions] sync failed (non-fatal):", error);
    return 0;
  }
}

/** Hands the store its remote archive and delete; both run without being awaited. */
export function wireSessionRemoteSync(): void {
  registerSessionRemoteSync({
    setArchived: (sessionId, archived) => void setSessionArchivedRemote(sessionId, archived),
    remove: (sessionId) => void deleteSessionRemote(sessionId),
  });
}
