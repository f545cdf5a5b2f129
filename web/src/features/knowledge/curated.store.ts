// The backend's curated resources of each game, paged by cursor; registry rows with
// health and check dates; and the request that asks the backend to re-read a page.
import { createSignal } from "solid-js";
import { buildAuthHeaders, getApiBaseUrl } from "../../backend/api";
import type { TranslationKey } from "../../i18n/en";
import { formatDate } from "../../ui/dateFormat";
import { sourceHostLabel, toSourceRows, type CuratedResource, type SourceRow } from "./sourceRows";

export type CuratedMode = "default" | "curation";
export const CURATED_PAGE_SIZE = 50;

export interface CuratedPageState {
  cursor: string | null;
  total: number | null;
  loading: boolean;
  notice: null | "failed" | "refreshed";
}

const DEFAULT_PAGE: CuratedPageState = { cursor: null, total: null, loading: false, notice: null };

export type CuratedFetchResult =
  | { ok: true; items: CuratedResource[]; count: number | null; nextCursor: string | null }
  | { ok: false; failure: "invalid_cursor" | "failed" };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function readResource(v: unknown): CuratedResource | undefined {
  if (!isObject(v) || typeof v.id !== "string" || typeof v.url !== "string" || typeof v.title !== "string") return undefined;
  const out: CuratedResource = { id: v.id, url: v.url, title: v.title };
  if (typeof v.sourceType === "string") out.sourceType = v.sourceType;
  if (typeof v.trustScore === "number") out.trustScore = v.trustScore;
  if (typeof v.status === "string") out.status = v.status;
  if (typeof v.lastScrapedAt === "string") out.lastScrapedAt = v.lastScrapedAt;
  return out;
}

export async function fetchCuratedResources(
  gameId: string,
  mode: CuratedMode,
  options: { limit?: number; cursor?: string | null } = {},
): Promise<CuratedFetchResult> {
  const query = new URLSearchParams();
  if (mode === "curation") query.set("include_status", "curation");
  if (options.limit !== undefined) query.set("limit", String(options.limit));
  if (options.cursor) query.set("cursor", options.cursor);
  const search = query.toString();
  const path = `/api/public/games/${encodeURIComponent(gameId)}/resources${search === "" ? "" : `?${search}`}`;
  try {
    const response = await globalThis.fetch(getApiBaseUrl() + path, { headers: { Accept: "application/json" } });
    let json: unknown;
    try {
      json = await response.json();
    } catch {
      json = undefined;
    }
    if (response.status < 200 || response.status > 299) {
      return { ok: false, failure: isObject(json) && json.error === "invalid_cursor" ? "invalid_cursor" : "failed" };
    }
    if (!isObject(json) || !Array.isArray(json.sources)) return { ok: false, failure: "failed" };
    return {
      ok: true,
      items: json.sources.map(readResource).filter((r): r is CuratedResource => r !== undefined),
      count: typeof json.count === "number" ? json.count : null,
      nextCursor: typeof json.nextCursor === "string" ? json.nextCursor : null,
    };
  } catch {
    return { ok: false, failure: "failed" };
  }
}

// --- store ------------------------------------------------------------------

const storeKey = (gameId: string, mode: CuratedMode) => `${mode}:${gameId}`;

const [items, setItems] = createSignal<Readonly<Record<string, readonly SourceRow[]>>>({});
const [pages, setPages] = createSignal<Readonly<Record<string, CuratedPageState>>>({});
const firstLoads = new Set<string>();
const generations = new Map<string, number>();
const warnedPages = new Set<string>();

const generation = (key: string) => generations.get(key) ?? 0;

function setItemsOf(key: string, rows: readonly SourceRow[]): void {
  setItems((all) => ({ ...all, [key]: rows }));
}

function setPageOf(key: string, state: CuratedPageState): void {
  setPages((all) => ({ ...all, [key]: state }));
}

function warnUnavailable(key: string, cursor: string | null): void {
  const page = `${key}|${cursor ?? ""}`;
  if (warnedPages.has(page)) return;
  warnedPages.add(page);
  console.warn("[sources] backend unavailable — workspace Sources block stays empty");
}

export function curatedResources(gameId: string, mode: CuratedMode = "default"): readonly SourceRow[] {
  return items()[storeKey(gameId, mode)] ?? [];
}

export function curatedPageState(gameId: string, mode: CuratedMode = "curation"): CuratedPageState | undefined {
  return pages()[storeKey(gameId, mode)];
}

export function curatedResourcesPage(gameId: string, mode: CuratedMode = "curation") {
  const key = storeKey(gameId, mode);
  const state = pages()[key] ?? DEFAULT_PAGE;
  return {
    loaded: (items()[key] ?? []).length,
    total: state.total,
    hasMore: state.cursor !== null,
    loading: state.loading,
    notice: state.notice,
  };
}

export function loadCuratedResources(gameId: string, mode: CuratedMode = "default", refresh = false): Promise<void> {
  const key = storeKey(gameId, mode);
  if (refresh) generations.set(key, generation(key) + 1);
  firstLoads.add(key);
  const mine = generation(key);
  const previous = pages()[key];
  setPageOf(key, { ...DEFAULT_PAGE, loading: true, total: refresh && previous ? previous.total : null });
  return (async () => {
    const result = await fetchCuratedResources(gameId, mode, mode === "curation" ? { limit: CURATED_PAGE_SIZE } : {});
    if (generation(key) !== mine) return;
    if (!result.ok) {
      warnUnavailable(key, null);
      setPageOf(key, refresh && previous ? { ...previous, loading: false, notice: "failed" } : { ...DEFAULT_PAGE });
    } else {
      setItemsOf(key, toSourceRows(result.items));
      setPageOf(key, { cursor: result.nextCursor, total: result.count, loading: false, notice: refresh ? "refreshed" : null });
    }
    firstLoads.delete(key);
  })();
}

export function ensureCuratedResources(gameId: string, mode: CuratedMode = "default"): Promise<void> {
  const key = storeKey(gameId, mode);
  if (items()[key] !== undefined || firstLoads.has(key)) return Promise.resolve();
  return loadCuratedResources(gameId, mode, false);
}

export async function loadMoreCuratedResources(gameId: string, mode: CuratedMode = "curation"): Promise<void> {
  const key = storeKey(gameId, mode);
  const state = pages()[key];
  if (!state || state.loading || state.cursor === null) return;
  const mine = generation(key);
  setPageOf(key, { ...state, loading: true, notice: null });
  const result = await fetchCuratedResources(gameId, mode, { limit: CURATED_PAGE_SIZE, cursor: state.cursor });
  if (generation(key) !== mine) return;
  if (!result.ok) {
    if (result.failure === "invalid_cursor") {
      await loadCuratedResources(gameId, mode, true);
      return;
    }
    warnUnavailable(key, state.cursor);
    setPageOf(key, { ...state, loading: false, notice: "failed" });
    return;
  }
  const current = items()[key] ?? [];
  const known = new Set(current.map((r) => r.id));
  const fresh = toSourceRows(
    result.items.filter((r) => !known.has(r.id) && (known.add(r.id), true)),
    current.length,
  );
  setItemsOf(key, [...current, ...fresh]);
  setPageOf(key, { cursor: result.nextCursor, total: result.count ?? state.total, loading: false, notice: null });
}

/** For tests: forgets every key. */
export function resetCuratedResources(): void {
  setItems({});
  setPages({});
  firstLoads.clear();
  generations.clear();
  warnedPages.clear();
}

// --- registry rows ----------------------------------------------------------

export type SourceHealth = "healthy" | "degraded" | "stale";

export interface RegistryRow {
  id: string;
  name: string;
  host: string;
  url: string;
  sourceType: string;
  trustScore: number;
  accent: string;
  priorityValue: number;
  health?: SourceHealth;
  lastChecked?: string;
}

const HEALTH: Readonly<Record<string, SourceHealth>> = { active: "healthy", needs_verification: "degraded", stale: "stale" };

export function registryRows(rows: readonly SourceRow[]): RegistryRow[] {
  return rows.map((r, i) => {
    const name = typeof r.name === "string" ? r.name.trim() : "";
    const row: RegistryRow = {
      id: r.id,
      name: name !== "" ? name : sourceHostLabel(r.host) || r.id,
      host: r.host,
      url: typeof r.url === "string" ? r.url : "",
      sourceType: r.sourceType,
      trustScore: r.trustScore,
      accent: r.accent,
      priorityValue: r.priorityValue > 0 ? r.priorityValue : i + 1,
    };
    const health = Object.prototype.hasOwnProperty.call(HEALTH, r.status) ? HEALTH[r.status] : undefined;
    if (health) row.health = health;
    if (typeof r.lastScrapedAt === "string" && r.lastScrapedAt.trim() !== "") {
      const checked = formatDate(r.lastScrapedAt, { timeZone: "UTC" });
      if (checked !== "") row.lastChecked = checked;
    }
    return row;
  });
}

export function registrySummary(rows: readonly RegistryRow[]): { total: number; stale: number; degraded: number } {
  return {
    total: rows.length,
    stale: rows.filter((r) => r.health === "stale").length,
    degraded: rows.filter((r) => r.health === "degraded").length,
  };
}

export type ReverifyState = "idle" | "queueing" | "queued" | "error" | "unavailable";

export function reverifyRowState(health: SourceHealth | undefined, override?: ReverifyState): ReverifyState {
  if (override) return override;
  return health === "degraded" ? "queued" : "idle";
}

export function isReverifyBusy(state: ReverifyState): boolean {
  return state !== "idle" && state !== "error";
}

// --- re-check requests ------------------------------------------------------

export type ReverifyFailure =
  | "signed_out"
  | "rate_limited_minute"
  | "rate_limited_day"
  | "queue_full_game"
  | "queue_full"
  | "not_reverifiable"
  | "not_found"
  | "failed";

export const REVERIFY_FAILURE_TONE: Readonly<Record<ReverifyFailure, "error" | "unavailable">> = {
  signed_out: "error",
  rate_limited_minute: "error",
  rate_limited_day: "error",
  queue_full_game: "error",
  queue_full: "error",
  not_reverifiable: "unavailable",
  not_found: "unavailable",
  failed: "error",
};

const REVERIFY_FAILURE_KEYS: Readonly<Record<ReverifyFailure, TranslationKey>> = {
  signed_out: "hub.profile.knowledge.registry.reverify.error.signed_out",
  rate_limited_minute: "hub.profile.knowledge.registry.reverify.error.rate_limited_minute",
  rate_limited_day: "hub.profile.knowledge.registry.reverify.error.rate_limited_day",
  queue_full_game: "hub.profile.knowledge.registry.reverify.error.queue_full_game",
  queue_full: "hub.profile.knowledge.registry.reverify.error.queue_full",
  not_reverifiable: "hub.profile.knowledge.registry.reverify.error.not_reverifiable",
  not_found: "hub.profile.knowledge.registry.reverify.error.not_found",
  failed: "hub.profile.knowledge.registry.reverify.error.failed",
};

export function reverifyFailureKey(failure: ReverifyFailure): TranslationKey {
  return REVERIFY_FAILURE_KEYS[failure];
}

export function reverifyFailure(status: number, body: unknown): ReverifyFailure {
  const b = isObject(body) ? body : {};
  if (status === 401 || status === 403) return "signed_out";
  if (status === 404) return "not_found";
  if (b.error === "resource_not_reverifiable") return "not_reverifiable";
  if (b.error === "reverify_queue_full") return b.scope === "game" ? "queue_full_game" : "queue_full";
  if (b.error === "rate_limited") return b.window === "day" ? "rate_limited_day" : "rate_limited_minute";
  return "failed";
}

export type ReverifyResult = { ok: true; already: boolean } | { ok: false; failure: ReverifyFailure };

export async function requestReverify(gameId: string, url: string): Promise<ReverifyResult> {
  let auth: Record<string, string>;
  try {
    auth = await buildAuthHeaders();
  } catch {
    return { ok: false, failure: "signed_out" };
  }
  let response: Response;
  try {
    response = await globalThis.fetch(`${getApiBaseUrl()}/api/me/games/${encodeURIComponent(gameId)}/resources/reverify`, {
      method: "POST",
      headers: { ...auth, Accept: "application/json", "Content-Type": "application/json" },
      body: JSON.stringify({ url }),
    });
  } catch {
    return { ok: false, failure: "failed" };
  }
  let json: unknown;
  try {
    json = await response.json();
  } catch {
    json = undefined;
  }
  if (response.status < 200 || response.status > 299) return { ok: false, failure: reverifyFailure(response.status, json ?? {}) };
  if (!isObject(json) || json.queued !== true) return { ok: false, failure: "failed" };
  return { ok: true, already: json.already === true };
}
