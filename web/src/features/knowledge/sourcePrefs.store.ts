// Per-game favourite marks and custom names of knowledge sources, keyed by source key
// (a curated resource's id, or "user:" + a user source's id); both keys are synchronised.
import { createSignal } from "solid-js";
import { userSourceId } from "./sourceRows";

export const FAVORITE_SOURCES_KEY = "kavo.favorite_sources.v1";
export const SOURCE_NAMES_KEY = "kavo.source_names.v1";

export type FavoriteSources = Record<string, string[]>;
export type SourceNames = Record<string, Record<string, string>>;

export interface SyncedKeyLike {
  get(): unknown;
  set(value: unknown): void;
  remove?(): void;
  reload?(): void;
}

export interface SourcePrefsLinks {
  notifyLocalChange(key: string): void;
  registerSyncedKey(key: string, adapter: SyncedKeyLike): void;
}

let links: Pick<SourcePrefsLinks, "notifyLocalChange"> = { notifyLocalChange: () => {} };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function sanitizeFavorites(value: unknown): FavoriteSources {
  const out: FavoriteSources = {};
  if (!isObject(value)) return out;
  for (const [game, list] of Object.entries(value)) {
    if (!Array.isArray(list)) continue;
    const keys = list.filter((k): k is string => typeof k === "string");
    if (keys.length > 0) out[game] = keys;
  }
  return out;
}

export function sanitizeNames(value: unknown): SourceNames {
  const out: SourceNames = {};
  if (!isObject(value)) return out;
  for (const [game, names] of Object.entries(value)) {
    if (!isObject(names)) continue;
    const kept: Record<string, string> = {};
    for (const [key, name] of Object.entries(names)) if (typeof name === "string" && name.trim() !== "") kept[key] = name;
    if (Object.keys(kept).length > 0) out[game] = kept;
  }
  return out;
}

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

function read(key: string): unknown {
  try {
    const text = storage()?.getItem(key);
    return text == null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

function write(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch {
    // Kept in memory only.
  }
}

function remove(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to undo.
  }
}

const [favorites, setFavorites] = createSignal<FavoriteSources>(sanitizeFavorites(read(FAVORITE_SOURCES_KEY)));
const [names, setNames] = createSignal<SourceNames>(sanitizeNames(read(SOURCE_NAMES_KEY)));

/** Reads both keys from storage again (page start, another window's write). */
export function loadSourcePrefs(): void {
  setFavorites(sanitizeFavorites(read(FAVORITE_SOURCES_KEY)));
  setNames(sanitizeNames(read(SOURCE_NAMES_KEY)));
}

function notify(key: string): void {
  try {
    links.notifyLocalChange(key);
  } catch {
    // The sync catches up at its next start.
  }
}

export function favoriteSourcesForGame(gameId: string): string[] {
  return favorites()[gameId] ?? [];
}

export function toggleFavoriteSource(gameId: string, key: string): void {
  const next = { ...favorites() };
  const list = next[gameId] ?? [];
  const updated = list.includes(key) ? list.filter((k) => k !== key) : [...list, key];
  if (updated.length > 0) next[gameId] = updated;
  else delete next[gameId];
  setFavorites(next);
  write(FAVORITE_SOURCES_KEY, next);
  notify(FAVORITE_SOURCES_KEY);
}

export function customSourceName(gameId: string, key: string): string | undefined {
  return names()[gameId]?.[key];
}

export function setCustomSourceName(gameId: string, key: string, name: string): void {
  const trimmed = name.trim();
  const next = { ...names() };
  const game = { ...(next[gameId] ?? {}) };
  if (trimmed === "") delete game[key];
  else game[key] = trimmed;
  if (Object.keys(game).length > 0) next[gameId] = game;
  else delete next[gameId];
  setNames(next);
  write(SOURCE_NAMES_KEY, next);
  notify(SOURCE_NAMES_KEY);
}

export function displaySourceName(fallback: string, custom: string | null | undefined): string {
  return typeof custom === "string" && custom.trim() !== "" ? custom.trim() : fallback;
}

/** Drops the marks and names of user sources that were removed. */
export function forgetRemovedSourcePrefs(gameId: string, removedIds: readonly string[]): void {
  for (const id of removedIds) {
    const key = userSourceId(id);
    if (favoriteSourcesForGame(gameId).includes(key)) toggleFavoriteSource(gameId, key);
    if (customSourceName(gameId, key) !== undefined) setCustomSourceName(gameId, key, "");
  }
}

export const favoriteSourcesSyncAdapter: SyncedKeyLike = {
  get: () => favorites(),
  set: (value) => {
    const next = sanitizeFavorites(value);
    setFavorites(next);
    write(FAVORITE_SOURCES_KEY, next);
  },
  remove: () => remove(FAVORITE_SOURCES_KEY),
  reload: () => setFavorites(sanitizeFavorites(read(FAVORITE_SOURCES_KEY))),
};

export const sourceNamesSyncAdapter: SyncedKeyLike = {
  get: () => names(),
  set: (value) => {
    const next = sanitizeNames(value);
    setNames(next);
    write(SOURCE_NAMES_KEY, next);
  },
  remove: () => remove(SOURCE_NAMES_KEY),
  reload: () => setNames(sanitizeNames(read(SOURCE_NAMES_KEY))),
};

/** Hands the sync's change notice here and registers both keys with it. */
export function linkSourcePrefs(next: SourcePrefsLinks): void {
  links = { notifyLocalChange: next.notifyLocalChange };
  next.registerSyncedKey(FAVORITE_SOURCES_KEY, favoriteSourcesSyncAdapter);
  next.registerSyncedKey(SOURCE_NAMES_KEY, sourceNamesSyncAdapter);
}
