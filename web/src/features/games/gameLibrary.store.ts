// The user's game library (`kavo.game-library.v1`, synchronised per user) in one signal, every
// operation that changes it, and the list of games whose switch-session nudge is turned off.
import { createSignal } from "solid-js";
import { notifyLocalChange, type SyncedKeyAdapter } from "../sync/clientState.store";
import {
  BINDING_CONFIDENCE,
  buildVisualOverride,
  foldDuplicates,
  isLibraryGame,
  libraryForSync,
  mergeInstallPaths,
  mergeProcessBindings,
  mergeSyncedLibrary,
  normalizeBindingName,
  pruneUndetected,
  readLibraryDocument,
  settleInstalled,
  settleRunning,
  upsertEntry,
  withCatalogMetadata,
  type CatalogItem,
  type GameLibrary,
  type GameLibraryEntry,
  type OverrideFields,
  type UpsertInput,
  type VisualSlot,
} from "./library";
import { readStoredJson, removeStored, writeStoredJson } from "./storage";

export { isLibraryGame };
export { searchFallbackCatalog } from "./fallbackCatalog";

export const GAME_LIBRARY_KEY = "kavo.game-library.v1";
export const NUDGE_SUPPRESS_KEY = "kavo.game-library.nudge-suppress.v1";

const emptyLibrary = (): GameLibrary => ({ version: 1, entries: [] });

const [library, setLibrary] = createSignal<GameLibrary>(emptyLibrary());
const [suppressed, setSuppressed] = createSignal<readonly string[]>([]);

export const gameLibrary = library;

export function libraryEntries(): readonly GameLibraryEntry[] {
  return library().entries;
}

export function findLibraryEntry(predicate: (e: GameLibraryEntry) => boolean): GameLibraryEntry | undefined {
  return library().entries.find(predicate);
}

export function findLibraryEntryById(id: string): GameLibraryEntry | undefined {
  return findLibraryEntry((e) => e.id === id);
}

export function findLibraryEntryByIgdbId(igdbId: number): GameLibraryEntry | undefined {
  return findLibraryEntry((e) => e.igdbId === igdbId);
}

/** Writes the whole document, replaces the signal and tells the sync the key changed. */
export function saveGameLibrary(next: GameLibrary): void {
  writeStoredJson(GAME_LIBRARY_KEY, next);
  setLibrary(next);
  try {
    notifyLocalChange(GAME_LIBRARY_KEY);
  } catch {
    // The sync catches up at its next start.
  }
}

function saveEntries(entries: GameLibraryEntry[]): void {
  saveGameLibrary({ version: 1, entries });
}

/** Reads the stored library (as a page start does); a load that folded anything writes back. */
export function loadGameLibrary(now = Date.now()): void {
  const doc = readLibraryDocument(readStoredJson(GAME_LIBRARY_KEY)) ?? emptyLibrary();
  const { entries, folded } = foldDuplicates(doc.entries, now);
  if (folded) saveEntries(entries);
  else setLibrary({ version: 1, entries });
  const list = readStoredJson(NUDGE_SUPPRESS_KEY);
  setSuppressed(Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : []);
}

/** Changes one entry; answers the new one, or undefined when the id is unknown. */
function changeEntry(
  id: string,
  change: (e: GameLibraryEntry, now: number) => GameLibraryEntry | null,
  saveAlways: boolean,
): GameLibraryEntry | undefined {
  const now = Date.now();
  const entries = library().entries;
  const at = entries.findIndex((e) => e.id === id);
  const next = at >= 0 ? change(entries[at]!, now) : null;
  if (next) {
    const list = entries.slice();
    list[at] = next;
    saveEntries(list);
    return next;
  }
  if (saveAlways) saveEntries(entries.slice());
  return at >= 0 ? entries[at] : undefined;
}

export function upsertLibraryGame(input: UpsertInput): GameLibraryEntry {
  const { entries, entry } = upsertEntry(library().entries, input, Date.now());
  saveEntries(entries);
  return entry;
}

export function ensureLibraryEntry(id: string, name: string, supportStatus = "universal"): GameLibraryEntry {
  const found = findLibraryEntryById(id);
  if (found) return found;
  const now = Date.now();
  const entry: GameLibraryEntry = {
    id,
    igdbId: null,
    slug: id,
    displayName: name,
    source: "manual",
    supportStatus,
    libraryStatus: "added",
    processBindings: [],
    installPaths: [],
    launchTarget: null,
    addedAt: now,
    updatedAt: now,
  };
  saveEntries([...library().entries, entry]);
  return entry;
}

export function removeLibraryGame(id: string): boolean {
  const entries = library().entries;
  const next = entries.filter((e) => e.id !== id);
  if (next.length === entries.length) return false;
  saveEntries(next);
  return true;
}

export interface BindingInput {
  executableName: string;
  executablePath?: string;
  installDir?: string;
  source: string;
}

export function bindLibraryExecutable(id: string, binding: BindingInput): GameLibraryEntry | undefined {
  return changeEntry(
    id,
    (e, now) => {
      const b = {
        executableName: binding.executableName,
        normalizedName: normalizeBindingName(binding.executableName),
        source: binding.source,
        confidence: BINDING_CONFIDENCE,
        createdAt: now,
        ...(binding.executablePath ? { executablePath: binding.executablePath } : {}),
      };
      const next: GameLibraryEntry = { ...e, processBindings: mergeProcessBindings(e.processBindings, [b]), updatedAt: now };
      if (binding.executablePath) next.launchTarget = { kind: "executable", path: binding.executablePath };
      if (binding.installDir) {
        next.installPaths = mergeInstallPaths(e.installPaths, [
          { path: binding.installDir, source: "user_selected", existsLastChecked: true, checkedAt: now },
        ]);
      }
      if (next.launchTarget) next.libraryStatus = "launchable";
      return next;
    },
    true,
  );
}

export function toggleLibraryFavorite(id: string): GameLibraryEntry | undefined {
  return changeEntry(
    id,
    (e, now) => {
      const next = { ...e, updatedAt: now };
      if (e.favorite) delete next.favorite;
      else next.favorite = true;
      return next;
    },
    true,
  );
}

export function renameLibraryGame(id: string, name: string): GameLibraryEntry | undefined {
  const trimmed = name.trim();
  if (trimmed === "") return undefined;
  const found = findLibraryEntryById(id);
  if (!found) return undefined;
  return changeEntry(id, (e, now) => ({ ...e, displayName: trimmed, updatedAt: now }), false);
}

export function setLibraryHidden(id: string, hidden: boolean): GameLibraryEntry | undefined {
  return changeEntry(
    id,
    (e, now) => {
      const next = { ...e, updatedAt: now };
      if (hidden) next.hidden = true;
      else delete next.hidden;
      return next;
    },
    true,
  );
}

export function clearVisualOverride(id: string, slot: VisualSlot): GameLibraryEntry | undefined {
  return changeEntry(
    id,
    (e, now) => {
      if (!e.visualOverrides?.[slot]) return null;
      const overrides = { ...e.visualOverrides };
      delete overrides[slot];
      const next: GameLibraryEntry = { ...e, visualOverrides: overrides, updatedAt: now };
      if (Object.keys(overrides).length === 0) delete next.visualOverrides;
      return next;
    },
    false,
  );
}

export function setVisualOverride(id: string, slot: VisualSlot, fields: OverrideFields): GameLibraryEntry | undefined {
  const override = buildVisualOverride(fields);
  if (!override) return clearVisualOverride(id, slot);
  return changeEntry(id, (e, now) => ({ ...e, visualOverrides: { ...e.visualOverrides, [slot]: override }, updatedAt: now }), false);
}

/** Applies a catalogue item; the changed entry, or undefined when nothing changed. */
export function applyCatalogMetadata(id: string, item: CatalogItem): GameLibraryEntry | undefined {
  const found = findLibraryEntryById(id);
  if (!found) return undefined;
  const next = withCatalogMetadata(found, item, Date.now());
  if (!next) return undefined;
  return changeEntry(id, () => next, false);
}

export function markLibraryRunning(id: string): GameLibraryEntry | undefined {
  return changeEntry(id, (e, now) => ({ ...e, lastSeenRunningAt: now, libraryStatus: "running", updatedAt: now }), true);
}

export function markLibraryLaunched(id: string): GameLibraryEntry | undefined {
  return changeEntry(id, (e, now) => ({ ...e, lastLaunchedAt: now, updatedAt: now }), true);
}

export function settleRunningStatus(running: ReadonlySet<string>): void {
  const { entries, changed } = settleRunning(library().entries, running, Date.now());
  if (changed) saveEntries(entries);
}

export function settleInstalledStatus(installed: ReadonlySet<string>): void {
  const { entries, changed } = settleInstalled(library().entries, installed, Date.now());
  if (changed) saveEntries(entries);
}

/** Removes detection-made entries no longer found; the removed ids. */
export function pruneUndetectedEntries(detected: ReadonlySet<string>, used: ReadonlySet<string>): string[] {
  const { entries, removed } = pruneUndetected(library().entries, detected, used);
  if (removed.length > 0) saveEntries(entries);
  return removed;
}

// --- the nudge-suppress list (not synchronised) -----------------------------------

export function isNudgeSuppressed(id: string): boolean {
  return suppressed().includes(id);
}

export function suppressNudge(id: string): void {
  if (suppressed().includes(id)) return;
  const next = [...suppressed(), id];
  setSuppressed(next);
  writeStoredJson(NUDGE_SUPPRESS_KEY, next);
}

// --- synchronisation ---------------------------------------------------------------

// Executables bound here, their paths and arguments never leave this machine, and none
// arrives from another: the sync sees the library without them.
export const gameLibrarySyncAdapter: SyncedKeyAdapter = {
  get: () => libraryForSync(library()),
  set: (value) => {
    const doc = readLibraryDocument(value);
    if (!doc) return;
    const merged = mergeSyncedLibrary(doc, library().entries);
    saveEntries(foldDuplicates(merged.entries, Date.now()).entries);
  },
  remove: () => {
    removeStored(GAME_LIBRARY_KEY);
    setLibrary(emptyLibrary());
  },
  removeRequiresBaseline: true,
  reload: () => {
    const doc = readLibraryDocument(readStoredJson(GAME_LIBRARY_KEY)) ?? emptyLibrary();
    setLibrary({ version: 1, entries: foldDuplicates(doc.entries, Date.now()).entries });
  },
};

loadGameLibrary();
