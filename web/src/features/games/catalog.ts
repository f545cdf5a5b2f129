// The game catalogue the backend searches for us: search with the built-in fallback, saving a
// chosen game's metadata at the backend, matching results to names, image addresses, and the
// queue that fills in entries still missing a cover.
import { buildAuthHeaders, getApiBaseUrl, type FetchLike } from "../../backend/api";
import { CATALOG_IMAGE_BASE_URL, FEATURE_IGDB_PERSIST } from "../../config/buildSettings";
import { searchFallbackCatalog } from "./fallbackCatalog";
import { gameSlug, isLibraryGame, type CatalogArtwork, type CatalogImage, type CatalogItem, type GameLibraryEntry } from "./library";

export const SEARCH_LIMIT = 10;
export const MIN_QUERY_LENGTH = 2;
export const ENRICHMENT_CONCURRENCY = 2;
export const ENRICHMENT_SEARCH_LIMIT = 5;

export interface CatalogSearchItem extends CatalogItem {
  igdbId: number;
  slug: string;
  name: string;
}

export interface CatalogSearchResult {
  provider: string;
  attribution?: string;
  items: CatalogSearchItem[];
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

function readImage(v: unknown): CatalogArtwork | undefined {
  if (!isObject(v)) return undefined;
  const out: CatalogArtwork = {};
  if (text(v.url) !== undefined) out.url = v.url as string;
  if (text(v.imageId) !== undefined) out.imageId = v.imageId as string;
  if (isObject(v.artworkType)) {
    out.artworkType = {};
    if (text(v.artworkType.name) !== undefined) out.artworkType.name = v.artworkType.name as string;
    if (text(v.artworkType.slug) !== undefined) out.artworkType.slug = v.artworkType.slug as string;
  }
  return out;
}

const images = (v: unknown): CatalogImage[] | undefined =>
  Array.isArray(v) ? v.map(readImage).filter((x): x is CatalogArtwork => x !== undefined) : undefined;
const texts = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((t): t is string => typeof t === "string") : undefined);

/** One search item as the backend answers it; null without an id, slug and name. */
export function readSearchItem(v: unknown): CatalogSearchItem | null {
  if (!isObject(v)) return null;
  if (typeof v.igdbId !== "number" || !Number.isInteger(v.igdbId) || typeof v.slug !== "string" || typeof v.name !== "string") return null;
  const item: CatalogSearchItem = { igdbId: v.igdbId, slug: v.slug, name: v.name };
  if (text(v.igdbUrl) !== undefined) item.igdbUrl = v.igdbUrl as string;
  for (const k of ["cover", "logo", "artwork", "screenshot"] as const) {
    const img = readImage(v[k]);
    if (img) item[k] = img;
  }
  const artworks = images(v.artworks);
  if (artworks) item.artworks = artworks;
  const shots = images(v.screenshots);
  if (shots) item.screenshots = shots;
  if (typeof v.releaseYear === "number" && Number.isFinite(v.releaseYear)) item.releaseYear = v.releaseYear;
  const platforms = texts(v.platforms);
  if (platforms) item.platforms = platforms;
  const genres = texts(v.genres);
  if (genres) item.genres = genres;
  if (text(v.summary) !== undefined) item.summary = v.summary as string;
  return item;
}

function readSearchAnswer(v: unknown): CatalogSearchResult | undefined {
  if (!isObject(v) || !Array.isArray(v.items)) return undefined;
  const items = v.items.map(readSearchItem).filter((x): x is CatalogSearchItem => x !== null);
  const out: CatalogSearchResult = { provider: text(v.provider) || "igdb", items };
  if (text(v.attribution) !== undefined) out.attribution = v.attribution as string;
  return out;
}

function fallbackResult(query: string, limit: number): CatalogSearchResult {
  return {
    provider: "mock",
    items: searchFallbackCatalog(query, limit).map((i) => ({
      igdbId: i.igdbId,
      slug: i.slug,
      name: i.displayName,
      releaseYear: i.releaseYear,
      platforms: i.platforms,
    })),
  };
}

export interface CatalogDeps {
  fetchImpl?: FetchLike;
  baseUrl?: () => string;
}

/** Never fails: any backend problem answers the built-in catalogue (provider "mock"). */
export async function searchGameCatalog(query: string, limit = SEARCH_LIMIT, deps: CatalogDeps = {}): Promise<CatalogSearchResult> {
  const q = query.trim();
  if (q.length < MIN_QUERY_LENGTH) return { provider: "fallback", items: [] };
  const base = (deps.baseUrl ?? getApiBaseUrl)();
  if (base !== "") {
    const fetchImpl = deps.fetchImpl ?? globalThis.fetch;
    try {
      const response = await fetchImpl(`${base}/api/public/games/search?q=${encodeURIComponent(q)}&limit=${limit}`, {
        headers: { Accept: "application/json" },
      });
      const answer = response.ok ? readSearchAnswer(await response.json()) : undefined;
      if (answer && answer.items.length > 0) return answer;
    } catch {
      // The built-in catalogue answers.
    }
  }
  return fallbackResult(q, limit);
}

/** Saves a chosen game's metadata at the backend; true when it was taken. Never throws. */
export async function persistGameMetadata(
  item: CatalogItem,
  deps: CatalogDeps & { enabled?: boolean } = {},
): Promise<boolean> {
  if (!(deps.enabled ?? FEATURE_IGDB_PERSIST)) return false;
  const base = (deps.baseUrl ?? getApiBaseUrl)();
  if (base === "") return false;
  const raw = typeof item.slug === "string" ? item.slug : "";
  const slug = raw.trim().toLowerCase();
  if (slug === "" || typeof item.igdbId !== "number" || !Number.isInteger(item.igdbId) || item.igdbId <= 0) return false;
  try {
    const auth = await buildAuthHeaders();
    const fetchImpl = deps.fetchImpl ?? globalThis.fetch;
    const response = await fetchImpl(`${base}/api/public/games/${encodeURIComponent(slug)}/metadata`, {
      method: "POST",
      headers: { ...auth, Accept: "application/json", "Content-Type": "application/json" },
      body: JSON.stringify({
        slug,
        name: item.name,
        igdbId: item.igdbId,
        igdbSlug: raw,
        coverImageId: item.cover?.imageId,
        coverImageUrl: item.cover?.url,
      }),
    });
    return response.ok;
  } catch {
    return false;
  }
}

const normalizedName = (name: string) => name.trim().toLowerCase().replace(/\s+/g, " ");

/** The item that stands for `name`: same name, or same slug either way. */
export function matchSearchResult<T extends { name: string; slug: string }>(items: readonly T[], name: string): T | undefined {
  const wanted = normalizedName(name);
  const slug = gameSlug(name);
  return items.find(
    (i) => normalizedName(i.name) === wanted || i.slug.trim().toLowerCase() === slug || gameSlug(i.name) === slug,
  );
}

/** The image host's address of a catalogue image: `<host>/igdb/image/upload/<size>[_2x]/<id>.jpg`. */
export function catalogImageUrl(imageId: string, size: string, retina = false, host: string = CATALOG_IMAGE_BASE_URL): string {
  const base = host.trim().replace(/\/+$/, "");
  return `${base}/igdb/image/upload/${size}${retina ? "_2x" : ""}/${encodeURIComponent(imageId)}.jpg`;
}

// --- the enrichment queue ----------------------------------------------------------

export interface EnrichmentQueue {
  /** False when the id was scheduled once already in this page's life. */
  schedule(id: string, task: () => Promise<unknown>): boolean;
  hasAttempted(id: string): boolean;
  pendingCount(): number;
  activeCount(): number;
}

export function createEnrichmentQueue(concurrency = ENRICHMENT_CONCURRENCY): EnrichmentQueue {
  const attempted = new Set<string>();
  const pending: Array<() => Promise<unknown>> = [];
  let active = 0;
  const pump = () => {
    while (active < concurrency && pending.length > 0) {
      const task = pending.shift()!;
      active++;
      let run: Promise<unknown>;
      try {
        run = Promise.resolve(task());
      } catch (e) {
        run = Promise.reject(e);
      }
      void run
        .catch(() => {})
        .finally(() => {
          active--;
          pump();
        });
    }
  };
  return {
    schedule(id, task) {
      if (attempted.has(id)) return false;
      attempted.add(id);
      pending.push(task);
      pump();
      return true;
    },
    hasAttempted: (id) => attempted.has(id),
    pendingCount: () => pending.length,
    activeCount: () => active,
  };
}

export function needsEnrichment(entry: GameLibraryEntry): boolean {
  return isLibraryGame(entry) && !entry.coverImageId && !entry.coverUrl && entry.displayName.trim().length >= 2;
}

export interface EnrichmentDeps {
  search: (query: string, limit: number) => Promise<CatalogSearchResult>;
  apply: (id: string, item: CatalogItem) => GameLibraryEntry | undefined;
  persist: (item: CatalogItem) => Promise<boolean>;
}

/** Queues the catalogue look-up of an entry that lacks a cover; true when it was queued. */
export function enrichLibraryEntry(queue: EnrichmentQueue, entry: GameLibraryEntry, deps: EnrichmentDeps): boolean {
  if (!needsEnrichment(entry)) return false;
  const id = entry.id;
  const name = entry.displayName.trim();
  return queue.schedule(id, async () => {
    const result = await deps.search(name, ENRICHMENT_SEARCH_LIMIT);
    const item = matchSearchResult(result.items, name);
    if (!item) return;
    if (deps.apply(id, item)) void deps.persist(item);
  });
}
