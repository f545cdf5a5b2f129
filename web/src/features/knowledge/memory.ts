// The client of what the backend remembers for the user (`/api/me/memory`), and the
// forgets that wait out their undo time, kept in storage so that closing the hub
// (which ends the process at once) does not lose them: the next memory view sends them.
import { buildAuthHeaders, getApiBaseUrl } from "../../backend/api";

export type MemoryScope = "l1" | "l2";

export const PENDING_FORGETS_KEY = "kavo.memory_pending_forgets.v1";

let currentUserId: () => string | null = () => null;

/** Names the signed-in user whose forgets are kept. */
export function linkMemoryUser(userId: () => string | null): void {
  currentUserId = userId;
}

export async function memoryRequest(path: string, method: string): Promise<Response> {
  const auth = await buildAuthHeaders();
  const response = await globalThis.fetch(getApiBaseUrl() + path, { method, headers: { ...auth, Accept: "application/json" } });
  if (response.status < 200 || response.status > 299) {
    throw new Error(`api-memory: ${method} ${path} failed with ${response.status}`);
  }
  return response;
}

export async function fetchMemory(gameId?: string | null): Promise<unknown> {
  const query = typeof gameId === "string" && gameId !== "" ? `?game_id=${encodeURIComponent(gameId)}` : "";
  const response = await memoryRequest(`/api/me/memory${query}`, "GET");
  return response.json();
}

export async function forgetMemory(scope: string, id: string): Promise<void> {
  await memoryRequest(`/api/me/memory/${scope}/${encodeURIComponent(id)}`, "DELETE");
}

// --- forgets waiting for their undo time --------------------------------------

interface StoredForget {
  userId: string;
  scope: string;
  id: string;
}

function readStored(): StoredForget[] {
  try {
    const parsed: unknown = JSON.parse(globalThis.localStorage?.getItem(PENDING_FORGETS_KEY) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (e): e is StoredForget =>
        typeof e === "object" && e !== null && typeof e.userId === "string" && typeof e.scope === "string" && typeof e.id === "string",
    );
  } catch {
    return [];
  }
}

function writeStored(list: readonly StoredForget[]): void {
  try {
    if (list.length === 0) globalThis.localStorage?.removeItem(PENDING_FORGETS_KEY);
    else globalThis.localStorage?.setItem(PENDING_FORGETS_KEY, JSON.stringify(list));
  } catch {
    // Only the undo timer sends it then.
  }
}

/** Notes a forget whose undo time runs; `settleStoredForget` drops it again. */
export function storeForget(scope: string, id: string): void {
  const userId = currentUserId();
  if (!userId) return;
  const list = readStored().filter((e) => !(e.userId === userId && e.id === id && e.scope === scope));
  writeStored([...list, { userId, scope, id }]);
}

export function settleStoredForget(scope: string, id: string): void {
  const userId = currentUserId();
  writeStored(readStored().filter((e) => !(e.userId === userId && e.id === id && e.scope === scope)));
}

/**
 * Sends the signed-in user's stored forgets but those `waiting` still (their undo time runs
 * in this page); a refused one stays for the next try.
 */
export async function flushStoredForgets(waiting: (scope: string, id: string) => boolean = () => false): Promise<void> {
  const userId = currentUserId();
  if (!userId) return;
  const mine = readStored().filter((e) => e.userId === userId && !waiting(e.scope, e.id));
  await Promise.all(
    mine.map(async (e) => {
      try {
        await forgetMemory(e.scope, e.id);
      } catch (err) {
        if (!(err instanceof Error && / failed with 404$/.test(err.message))) return;
      }
      settleStoredForget(e.scope, e.id);
    }),
  );
}
