// The turns of each session across restarts: saved to the session's native history
// file shortly after a turn was recorded, read back when the session becomes
// active, and older turns paged in from the backend. Only the hub saves.
//
// The turn state keeps at most its bound of turns per session; the turns read or
// paged in here are held in full, so a page of older turns stays once it arrived
// and the next page starts below it. What the chat shows is bounded instead
// (`renderedSessionTurns`).
import { createSignal } from "solid-js";
import { hasNativeShell } from "../../native/bridge";
import { sendWsControl } from "../../native/commands/backendSocket";
import { sessionHistoryGet, sessionHistorySave } from "../../native/commands/sessionHistory";
import {
  linkTurnSessions,
  SESSION_TURNS_PER_SESSION,
  sessionTurns,
  setSessionTurns,
  type SessionHistoryTurn,
} from "../turn/turn.store";

export const HISTORY_SAVE_LIMIT = 500;
export const HISTORY_SAVE_DEBOUNCE_MS = 800;
export const HISTORY_PAGE_SIZE = 25;
export const NO_TURN_INDEX = 9007199254740991;

/** One item of a backend history page. */
export interface HistoryPageItem {
  turnIndex: number;
  role: string;
  content: string;
  turnId?: string;
  ts?: number;
}

interface Pager {
  hasMore: boolean;
  inFlight: boolean;
}

const [held, setHeld] = createSignal<ReadonlyMap<string, readonly SessionHistoryTurn[]>>(new Map());
// Per session, how many turns pages added beyond the turn state's bound.
const [pagedExtra, setPagedExtra] = createSignal<ReadonlyMap<string, number>>(new Map());
const pagers = new Map<string, Pager>();
const saveTimers = new Map<string, ReturnType<typeof setTimeout>>();
let persisting = false;

/** Back to a fresh page (tests). */
export function resetSessionHistory(): void {
  for (const t of saveTimers.values()) clearTimeout(t);
  saveTimers.clear();
  pagers.clear();
  setHeld(new Map());
  setPagedExtra(new Map());
  persisting = false;
}

function pager(sessionId: string): Pager {
  let p = pagers.get(sessionId);
  if (!p) {
    p = { hasMore: true, inFlight: false };
    pagers.set(sessionId, p);
  }
  return p;
}

/** A loaded turn is kept when it has a text `turnId` and `sessionId` and a number `ts`. */
export function isStoredTurn(v: unknown): v is SessionHistoryTurn {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return false;
  const t = v as Record<string, unknown>;
  return typeof t.turnId === "string" && typeof t.sessionId === "string" && typeof t.ts === "number";
}

/** Adds the incoming turns by id; a known turn without `turnIndex` takes the incoming one's. */
function mergeInto(list: readonly SessionHistoryTurn[], incoming: readonly SessionHistoryTurn[]): SessionHistoryTurn[] {
  const out = [...list];
  const at = new Map(out.map((t, i) => [t.turnId, i]));
  for (const turn of incoming) {
    const i = at.get(turn.turnId);
    if (i === undefined) {
      at.set(turn.turnId, out.length);
      out.push(turn);
    } else if (out[i]!.turnIndex === undefined && turn.turnIndex !== undefined) {
      out[i] = { ...out[i]!, turnIndex: turn.turnIndex };
    }
  }
  return out;
}

/** Every known turn of a session, oldest first: the turn state's and those held here. */
export function heldSessionTurns(sessionId: string): SessionHistoryTurn[] {
  const live = sessionTurns().filter((t) => t.sessionId === sessionId);
  const merged = mergeInto(live, held().get(sessionId) ?? []);
  return merged.sort((a, b) => a.ts - b.ts);
}

/** What the chat shows of a session: the newest turns, the bound widened by every page that came in. */
export function renderedSessionTurns(sessionId: string): SessionHistoryTurn[] {
  const all = heldSessionTurns(sessionId);
  return all.slice(-(SESSION_TURNS_PER_SESSION + (pagedExtra().get(sessionId) ?? 0)));
}

export function mergeSessionTurns(turns: readonly SessionHistoryTurn[]): void {
  if (turns.length === 0) return;
  const bySession = new Map<string, SessionHistoryTurn[]>();
  for (const t of turns) bySession.set(t.sessionId, [...(bySession.get(t.sessionId) ?? []), t]);
  setHeld((m) => {
    const next = new Map(m);
    for (const [id, list] of bySession) next.set(id, mergeInto(next.get(id) ?? [], list));
    return next;
  });
  setSessionTurns(mergeInto(sessionTurns(), turns));
}

function warn(what: string, error: unknown): void {
  console.warn(`[session-history] ${what} failed (non-fatal):`, error);
}

export async function saveSessionHistory(sessionId: string): Promise<void> {
  const turns = heldSessionTurns(sessionId).slice(-HISTORY_SAVE_LIMIT);
  try {
    await sessionHistorySave(sessionId, JSON.stringify(turns));
  } catch (e) {
    warn("persist", e);
  }
}

export function scheduleHistorySave(sessionId: string): void {
  if (!persisting || sessionId === "" || !hasNativeShell()) return;
  const previous = saveTimers.get(sessionId);
  if (previous !== undefined) clearTimeout(previous);
  saveTimers.set(
    sessionId,
    setTimeout(() => {
      saveTimers.delete(sessionId);
      void saveSessionHistory(sessionId);
    }, HISTORY_SAVE_DEBOUNCE_MS),
  );
}

/** The hub saves the turns it records; a page that never calls this (the overlay) saves nothing. */
export function registerHistoryPersistence(): void {
  persisting = true;
  linkTurnSessions({ persistSession: (sessionId) => scheduleHistorySave(sessionId) });
}

export async function loadSessionHistory(sessionId: string): Promise<void> {
  if (sessionId === "" || !hasNativeShell()) return;
  let turns: SessionHistoryTurn[];
  try {
    const parsed: unknown = JSON.parse(await sessionHistoryGet(sessionId));
    turns = Array.isArray(parsed) ? parsed.filter(isStoredTurn) : [];
  } catch (e) {
    warn("hydrate", e);
    return;
  }
  if (turns.length > 0) mergeSessionTurns(turns);
  else await requestHistoryPage(sessionId);
}

export function historyHasMore(sessionId: string): boolean {
  return pager(sessionId).hasMore;
}

function smallestTurnIndex(sessionId: string): number {
  let least = NO_TURN_INDEX;
  for (const t of heldSessionTurns(sessionId)) if (typeof t.turnIndex === "number" && t.turnIndex < least) least = t.turnIndex;
  return least;
}

export async function requestHistoryPage(sessionId: string): Promise<void> {
  if (sessionId === "" || !hasNativeShell()) return;
  const p = pager(sessionId);
  if (p.inFlight || !p.hasMore) return;
  p.inFlight = true;
  const frame = {
    type: "session.history.request",
    session_id: sessionId,
    before_turn_index: smallestTurnIndex(sessionId),
    limit: HISTORY_PAGE_SIZE,
  };
  try {
    await sendWsControl(JSON.stringify(frame));
  } catch (e) {
    p.inFlight = false;
    warn("history request", e);
  }
}

/** Pairs a page's items into turns: a user item with the assistant item right after it makes one. */
export function turnsFromPage(sessionId: string, items: readonly HistoryPageItem[]): SessionHistoryTurn[] {
  const sorted = [...items].sort((a, b) => a.turnIndex - b.turnIndex);
  const out: SessionHistoryTurn[] = [];
  for (let i = 0; i < sorted.length; i++) {
    const item = sorted[i]!;
    let user: HistoryPageItem | undefined;
    let assistant: HistoryPageItem | undefined;
    if (item.role === "user") {
      user = item;
      const next = sorted[i + 1];
      if (next && next.role === "assistant") {
        assistant = next;
        i++;
      }
    } else {
      assistant = item;
    }
    // A pair is indexed by its first item, so the next page (below the smallest index) never repeats its half.
    const first = user ?? assistant!;
    const turnIndex = first.turnIndex ?? 0;
    out.push({
      turnId: assistant?.turnId ?? user?.turnId ?? `pg-${sessionId.slice(0, 8)}-${turnIndex}`,
      sessionId,
      question: user?.content ?? "",
      answer: assistant?.content ?? "",
      sources: [],
      ts: assistant?.ts ?? user?.ts ?? 0,
      turnIndex,
      origin: "pg",
    });
  }
  return out;
}

/** A `session.history` frame arrived. */
export function applyHistoryPage(sessionId: string, items: readonly HistoryPageItem[], hasMore: boolean): void {
  if (sessionId === "") return;
  const p = pager(sessionId);
  p.inFlight = false;
  p.hasMore = hasMore;
  if (items.length === 0) return;
  const before = heldSessionTurns(sessionId).length;
  mergeSessionTurns(turnsFromPage(sessionId, items));
  const added = heldSessionTurns(sessionId).length - before;
  if (added > 0) setPagedExtra((m) => new Map(m).set(sessionId, (m.get(sessionId) ?? 0) + added));
  scheduleHistorySave(sessionId);
}

/** A session was deleted for good: its saved turns go with it. */
export async function forgetSessionHistory(sessionId: string): Promise<void> {
  if (sessionId === "") return;
  const timer = saveTimers.get(sessionId);
  if (timer !== undefined) clearTimeout(timer);
  saveTimers.delete(sessionId);
  pagers.delete(sessionId);
  setHeld((m) => {
    const next = new Map(m);
    next.delete(sessionId);
    return next;
  });
  setSessionTurns(sessionTurns().filter((t) => t.sessionId !== sessionId));
  if (!persisting || !hasNativeShell()) return;
  try {
    await sessionHistorySave(sessionId, "[]");
  } catch (e) {
    warn("persist", e);
  }
}
