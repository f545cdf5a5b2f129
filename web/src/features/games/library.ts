// The game library's records and the pure rules over them: slugs, merging of bindings and
// install paths, insert-or-update by identity, folding duplicates, status settling and pruning.
// Every function takes the list and answers a new one; the store owns the signal and storage.

export type LibraryStatus = "added" | "installed" | "launchable" | "running";
export type LibrarySource = "igdb" | "manual";
export type VisualSlot = "icon" | "cover" | "background";

export interface ProcessBinding {
  executableName: string;
  normalizedName: string;
  executablePath?: string;
  source: string;
  confidence: number;
  createdAt: number;
}

export interface InstallPath {
  path: string;
  source: string;
  existsLastChecked: boolean;
  checkedAt: number;
}

export type LaunchTarget =
  | { kind: "steam_uri"; steamAppId: number; uri: string }
  | { kind: "executable"; path: string; args?: string[] }
  | { kind: "url"; url: string };

export interface VisualOverride {
  imageId?: string;
  url?: string;
  width?: number;
  height?: number;
  alphaChannel?: boolean;
  animated?: boolean;
  source?: string;
  label?: string;
}

export interface CatalogImage {
  url?: string;
  imageId?: string;
}

export interface CatalogArtwork extends CatalogImage {
  artworkType?: { name?: string; slug?: string };
}

export interface GameLibraryEntry {
  id: string;
  igdbId: number | null;
  slug: string;
  displayName: string;
  igdbUrl?: string;
  coverUrl?: string;
  coverImageId?: string;
  logoUrl?: string;
  logoImageId?: string;
  artworkUrl?: string;
  artworkImageId?: string;
  artworks?: CatalogArtwork[];
  screenshotUrl?: string;
  screenshotImageId?: string;
  screenshots?: CatalogImage[];
  releaseYear?: number;
  platforms?: string[];
  genres?: string[];
  summary?: string;
  source: string;
  supportStatus: string;
  libraryStatus: LibraryStatus;
  processBindings: ProcessBinding[];
  installPaths: InstallPath[];
  launchTarget: LaunchTarget | null;
  visualOverrides?: Partial<Record<VisualSlot, VisualOverride>>;
  favorite?: boolean;
  hidden?: boolean;
  /** The user added it from the catalogue search: detection never removes it. */
  catalogAdded?: true;
  addedAt: number;
  updatedAt: number;
  lastSeenRunningAt?: number;
  lastLaunchedAt?: number;
}

export interface GameLibrary {
  version: 1;
  entries: GameLibraryEntry[];
}

export const BINDING_CONFIDENCE = 0.94;
export const VISUAL_SLOTS: readonly VisualSlot[] = ["icon", "cover", "background"];
const STATUS_RANK: Record<LibraryStatus, number> = { added: 0, installed: 1, launchable: 1, running: 2 };
const STATUSES = Object.keys(STATUS_RANK) as LibraryStatus[];

/** The catalogue fields an entry carries besides its identity. */
export const METADATA_FIELDS = [
  "igdbUrl",
  "coverUrl",
  "coverImageId",
  "logoUrl",
  "logoImageId",
  "artworkUrl",
  "artworkImageId",
  "artworks",
  "screenshotUrl",
  "screenshotImageId",
  "screenshots",
  "releaseYear",
  "platforms",
  "genres",
  "summary",
] as const;
type MetadataField = (typeof METADATA_FIELDS)[number];

// --- names ----------------------------------------------------------------

/** The library key of a game's name. */
export function gameSlug(name: string): string {
  return name
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9\s-]/g, "")
    .trim()
    .replace(/\s+/g, "-")
    .replace(/-+/g, "-");
}

/** The slug detection gives a Steam game: no accent folding, dashes kept as they come. */
export function steamSlug(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9\s-]/g, "")
    .trim()
    .replace(/\s+/g, "-");
}

/** An executable's name as bindings compare it: "Game_Client-x64.exe" → "game client x64". */
export function normalizeBindingName(name: string): string {
  return name
    .toLowerCase()
    .replace(/\.exe$/i, "")
    .replace(/[_.-]/g, " ")
    .replace(/ +/g, " ")
    .trim();
}

// --- merging --------------------------------------------------------------

const sameText = (a: string | undefined, b: string | undefined) =>
  a !== undefined && b !== undefined && a.toLowerCase() === b.toLowerCase();

export function mergeProcessBindings(existing: readonly ProcessBinding[], added: readonly ProcessBinding[]): ProcessBinding[] {
  const out = existing.map((b) => ({ ...b }));
  for (const b of added) {
    const at = out.findIndex(
      (o) => o.normalizedName === b.normalizedName || sameText(o.executablePath, b.executablePath),
    );
    if (at >= 0) out[at] = { ...out[at]!, ...b, createdAt: out[at]!.createdAt };
    else out.push({ ...b });
  }
  return out;
}

export function mergeInstallPaths(existing: readonly InstallPath[], added: readonly InstallPath[]): InstallPath[] {
  const out = existing.map((p) => ({ ...p }));
  for (const p of added) {
    const at = out.findIndex((o) => o.path.toLowerCase() === p.path.toLowerCase());
    if (at >= 0) out[at] = { ...p };
    else out.push({ ...p });
  }
  return out;
}

// --- classification ---------------------------------------------------------

export function isLibraryGame(entry: GameLibraryEntry): boolean {
  return (
    entry.source === "igdb" ||
    entry.source === "manual" ||
    entry.libraryStatus === "running" ||
    entry.libraryStatus === "installed" ||
    entry.libraryStatus === "launchable" ||
    entry.launchTarget !== null ||
    entry.processBindings.length > 0 ||
    entry.installPaths.length > 0 ||
    (entry.lastSeenRunningAt ?? 0) !== 0 ||
    (entry.lastLaunchedAt ?? 0) !== 0
  );
}

const hasUserSelectedPath = (e: GameLibraryEntry) =>
  e.installPaths.some((p) => p.source === "user_selected" && p.existsLastChecked);

const DETECTION_PATH_SOURCES = new Set(["steam_manifest", "known_path", "running_process"]);

/** Made by the detection pass: a Steam target or an install path it found. */
export function isDetectionMade(e: GameLibraryEntry): boolean {
  return e.launchTarget?.kind === "steam_uri" || e.installPaths.some((p) => DETECTION_PATH_SOURCES.has(p.source));
}

const steamAppOf = (e: GameLibraryEntry) => (e.launchTarget?.kind === "steam_uri" ? e.launchTarget.steamAppId : undefined);

// --- insert or update -------------------------------------------------------

export interface UpsertInput {
  displayName: string;
  igdbId?: number | null;
  igdbSlug?: string;
  igdbUrl?: string;
  coverUrl?: string;
  coverImageId?: string;
  logoUrl?: string;
  logoImageId?: string;
  artworkUrl?: string;
  artworkImageId?: string;
  artworks?: CatalogArtwork[];
  screenshotUrl?: string;
  screenshotImageId?: string;
  screenshots?: CatalogImage[];
  releaseYear?: number;
  platforms?: string[];
  genres?: string[];
  summary?: string;
  supportStatus?: string;
  source?: string;
  launchTarget?: LaunchTarget | null;
  processBindings?: ProcessBinding[];
  installPaths?: InstallPath[];
  steamAppId?: number;
  catalogAdded?: boolean;
}

function copyMetadata(target: GameLibraryEntry, from: Partial<Record<MetadataField, unknown>>): void {
  const t = target as unknown as Record<string, unknown>;
  for (const k of METADATA_FIELDS) {
    const v = from[k];
    if (v !== undefined && v !== null) t[k] = Array.isArray(v) ? structuredClone(v) : v;
  }
}

export function upsertEntry(
  entries: readonly GameLibraryEntry[],
  input: UpsertInput,
  now: number,
): { entries: GameLibraryEntry[]; entry: GameLibraryEntry } {
  const slugIn = input.igdbSlug?.trim() ?? "";
  const key = slugIn !== "" ? slugIn : gameSlug(input.displayName);
  const igdbId = typeof input.igdbId === "number" ? input.igdbId : null;
  let at = igdbId !== null ? entries.findIndex((e) => e.igdbId === igdbId) : -1;
  if (at < 0 && input.steamAppId !== undefined) at = entries.findIndex((e) => steamAppOf(e) === input.steamAppId);
  if (at < 0) at = entries.findIndex((e) => e.id === key);
  if (at < 0) at = entries.findIndex((e) => e.slug === key);

  if (at >= 0) {
    const old = entries[at]!;
    const next: GameLibraryEntry = { ...old, displayName: input.displayName, updatedAt: now };
    if (igdbId !== null) next.igdbId = igdbId;
    copyMetadata(next, input);
    if (input.supportStatus !== undefined) next.supportStatus = input.supportStatus;
    if (input.launchTarget != null) next.launchTarget = structuredClone(input.launchTarget);
    if (input.processBindings?.length) next.processBindings = mergeProcessBindings(old.processBindings, input.processBindings);
    if (input.installPaths?.length) next.installPaths = mergeInstallPaths(old.installPaths, input.installPaths);
    if (input.catalogAdded) next.catalogAdded = true;
    const list = entries.slice();
    list[at] = next;
    return { entries: list, entry: next };
  }

  const launchTarget = input.launchTarget != null ? structuredClone(input.launchTarget) : null;
  const entry: GameLibraryEntry = {
    id: key,
    igdbId,
    slug: key,
    displayName: input.displayName,
    source: input.source ?? "igdb",
    supportStatus: input.supportStatus ?? "universal",
    libraryStatus: launchTarget ? "launchable" : "added",
    processBindings: (input.processBindings ?? []).map((b) => ({ ...b })),
    installPaths: (input.installPaths ?? []).map((p) => ({ ...p })),
    launchTarget,
    addedAt: now,
    updatedAt: now,
  };
  copyMetadata(entry, input);
  if (input.catalogAdded) entry.catalogAdded = true;
  return { entries: [...entries, entry], entry };
}

// --- folding duplicates ---------------------------------------------------------

const FOLDED_FIELDS = ["igdbId", ...METADATA_FIELDS] as const;

function mergeGroup(members: GameLibraryEntry[], now: number): GameLibraryEntry {
  let base = members[0]!;
  for (const m of members) {
    const better =
      (m.igdbId !== null && base.igdbId === null) ||
      ((m.igdbId !== null) === (base.igdbId !== null) && m.addedAt < base.addedAt);
    if (better) base = m;
  }
  const others = members.filter((m) => m !== base);
  const out: GameLibraryEntry = structuredClone(base);
  const o = out as unknown as Record<string, unknown>;
  for (const m of others) {
    out.processBindings = mergeProcessBindings(out.processBindings, m.processBindings);
    out.installPaths = mergeInstallPaths(out.installPaths, m.installPaths);
  }
  let status = base.libraryStatus;
  for (const m of members) if (m !== base && STATUS_RANK[m.libraryStatus] > STATUS_RANK[status]) status = m.libraryStatus;
  out.libraryStatus = status;
  out.addedAt = Math.min(...members.map((m) => m.addedAt));
  for (const k of ["lastSeenRunningAt", "lastLaunchedAt"] as const) {
    const most = Math.max(0, ...members.map((m) => m[k] ?? 0));
    if (most > 0) out[k] = most;
    else delete out[k];
  }
  for (const k of FOLDED_FIELDS) {
    if (o[k] !== undefined && o[k] !== null) continue;
    const from = others.find((m) => (m as unknown as Record<string, unknown>)[k] != null);
    if (from) o[k] = structuredClone((from as unknown as Record<string, unknown>)[k]);
  }
  if (out.launchTarget === null) {
    const from = others.find((m) => m.launchTarget !== null);
    out.launchTarget = from ? structuredClone(from.launchTarget) : null;
  }
  const overrides: Partial<Record<VisualSlot, VisualOverride>> = {};
  for (const slot of VISUAL_SLOTS) {
    const from = [base, ...others].find((m) => m.visualOverrides?.[slot] !== undefined);
    if (from) overrides[slot] = { ...from.visualOverrides![slot]! };
  }
  if (Object.keys(overrides).length > 0) out.visualOverrides = overrides;
  else delete out.visualOverrides;
  for (const k of ["favorite", "hidden", "catalogAdded"] as const) {
    if (members.some((m) => m[k] === true)) out[k] = true;
    else delete out[k];
  }
  out.updatedAt = now;
  return out;
}

/** Folds entries that stand for one game: same catalogue id, same Steam app or same id. */
export function foldDuplicates(entries: readonly GameLibraryEntry[], now: number): { entries: GameLibraryEntry[]; folded: boolean } {
  const parent = entries.map((_, i) => i);
  const find = (i: number): number => {
    while (parent[i] !== i) {
      parent[i] = parent[parent[i]!]!;
      i = parent[i]!;
    }
    return i;
  };
  const together = (a: GameLibraryEntry, b: GameLibraryEntry) =>
    (a.igdbId !== null && a.igdbId === b.igdbId) ||
    (steamAppOf(a) !== undefined && steamAppOf(a) === steamAppOf(b)) ||
    a.id === b.id;
  for (let i = 0; i < entries.length; i++) {
    for (let j = i + 1; j < entries.length; j++) {
      if (together(entries[i]!, entries[j]!)) parent[find(j)] = find(i);
    }
  }
  const groups = new Map<number, GameLibraryEntry[]>();
  for (let i = 0; i < entries.length; i++) {
    const root = find(i);
    const g = groups.get(root);
    if (g) g.push(entries[i]!);
    else groups.set(root, [entries[i]!]);
  }
  if (groups.size === entries.length) return { entries: entries.slice(), folded: false };
  const out: GameLibraryEntry[] = [];
  const seen = new Set<number>();
  for (let i = 0; i < entries.length; i++) {
    const root = find(i);
    if (seen.has(root)) continue;
    seen.add(root);
    const g = groups.get(root)!;
    out.push(g.length === 1 ? g[0]! : mergeGroup(g, now));
  }
  return { entries: out, folded: true };
}

// --- statuses and pruning ---------------------------------------------------------

function mapChanged(
  entries: readonly GameLibraryEntry[],
  change: (e: GameLibraryEntry) => GameLibraryEntry | null,
): { entries: GameLibraryEntry[]; changed: boolean } {
  let changed = false;
  const out = entries.map((e) => {
    const next = change(e);
    if (!next) return e;
    changed = true;
    return next;
  });
  return { entries: out, changed };
}

export function settleRunning(entries: readonly GameLibraryEntry[], running: ReadonlySet<string>, now: number) {
  return mapChanged(entries, (e) => {
    if (e.libraryStatus !== "running" || running.has(e.id)) return null;
    const status: LibraryStatus = e.launchTarget !== null || e.installPaths.length > 0 ? "installed" : "added";
    return { ...e, libraryStatus: status, updatedAt: now };
  });
}

export function settleInstalled(entries: readonly GameLibraryEntry[], installed: ReadonlySet<string>, now: number) {
  return mapChanged(entries, (e) => {
    if ((e.libraryStatus !== "installed" && e.libraryStatus !== "launchable") || installed.has(e.id)) return null;
    if (e.launchTarget?.kind === "url" || hasUserSelectedPath(e)) return null;
    return { ...e, libraryStatus: "added", updatedAt: now };
  });
}

/**
 * Drops detection-made entries the last pass no longer found. Entries the user added from
 * the catalogue or shaped (bindings, visuals) stay even when detection gave them a Steam
 * target: another machine without the game must not remove them everywhere through the sync.
 */
export function pruneUndetected(
  entries: readonly GameLibraryEntry[],
  detected: ReadonlySet<string>,
  used: ReadonlySet<string>,
): { entries: GameLibraryEntry[]; removed: string[] } {
  const keep = (e: GameLibraryEntry) =>
    detected.has(e.id) ||
    used.has(e.id) ||
    e.favorite === true ||
    e.hidden === true ||
    e.launchTarget?.kind === "url" ||
    hasUserSelectedPath(e) ||
    e.catalogAdded === true ||
    e.processBindings.length > 0 ||
    (e.visualOverrides !== undefined && Object.keys(e.visualOverrides).length > 0) ||
    !isDetectionMade(e);
  const removed = entries.filter((e) => !keep(e)).map((e) => e.id);
  return { entries: entries.filter(keep), removed };
}

// --- catalogue metadata and visuals ---------------------------------------------------

export interface CatalogItem {
  igdbId?: number;
  slug?: string;
  name?: string;
  igdbUrl?: string;
  cover?: CatalogImage;
  logo?: CatalogImage;
  artwork?: CatalogArtwork;
  artworks?: CatalogArtwork[];
  screenshot?: CatalogImage;
  screenshots?: CatalogImage[];
  releaseYear?: number;
  platforms?: string[];
  genres?: string[];
  summary?: string;
}

/** The item's artwork, else its first artwork that is not a logo. */
export function chosenArtwork(item: CatalogItem): CatalogArtwork | undefined {
  if (item.artwork) return item.artwork;
  return item.artworks?.find((a) => !`${a.artworkType?.name ?? ""} ${a.artworkType?.slug ?? ""}`.toLowerCase().includes("logo"));
}

export function chosenScreenshot(item: CatalogItem): CatalogImage | undefined {
  return item.screenshot ?? item.screenshots?.[0];
}

/** The entry with the item's catalogue data; null when the item has no usable identity. */
export function withCatalogMetadata(entry: GameLibraryEntry, item: CatalogItem, now: number): GameLibraryEntry | null {
  const slug = typeof item.slug === "string" ? item.slug.trim() : "";
  if (slug === "" || typeof item.igdbId !== "number" || !Number.isInteger(item.igdbId) || item.igdbId <= 0) return null;
  const art = chosenArtwork(item);
  const shot = chosenScreenshot(item);
  const next: GameLibraryEntry = { ...entry, igdbId: item.igdbId, slug, source: "igdb", updatedAt: now };
  copyMetadata(next, {
    igdbUrl: item.igdbUrl,
    coverUrl: item.cover?.url,
    coverImageId: item.cover?.imageId,
    logoUrl: item.logo?.url,
    logoImageId: item.logo?.imageId,
    artworkUrl: art?.url,
    artworkImageId: art?.imageId,
    artworks: item.artworks,
    screenshotUrl: shot?.url,
    screenshotImageId: shot?.imageId,
    screenshots: item.screenshots,
    releaseYear: item.releaseYear,
    platforms: item.platforms,
    genres: item.genres,
    summary: item.summary,
  });
  return next;
}

export interface OverrideFields {
  imageId?: unknown;
  url?: unknown;
  width?: unknown;
  height?: unknown;
  alphaChannel?: unknown;
  animated?: unknown;
  source?: unknown;
  label?: unknown;
}

/** The override holding only the given fields; null when it names no image. */
export function buildVisualOverride(fields: OverrideFields): VisualOverride | null {
  const imageId = typeof fields.imageId === "string" ? fields.imageId.trim() : "";
  const url = typeof fields.url === "string" ? fields.url.trim() : "";
  if (imageId === "" && url === "") return null;
  const o: VisualOverride = {};
  if (imageId !== "") o.imageId = imageId;
  if (url !== "") o.url = url;
  for (const k of ["width", "height"] as const) {
    const v = fields[k];
    if (typeof v === "number" && Number.isFinite(v)) o[k] = v;
  }
  for (const k of ["alphaChannel", "animated"] as const) {
    const v = fields[k];
    if (typeof v === "boolean") o[k] = v;
  }
  for (const k of ["source", "label"] as const) {
    const v = fields[k];
    if (typeof v === "string" && v !== "") o[k] = v;
  }
  return o;
}

// --- what the synchronisation carries ------------------------------------------------------

/** The copy of an entry other machines get: no bound executable, path or arguments of this one. */
function withoutLocalExecutables(e: GameLibraryEntry): GameLibraryEntry {
  const out: GameLibraryEntry = structuredClone(e);
  out.processBindings = out.processBindings.map((b) => {
    const copy = { ...b };
    delete copy.executablePath;
    return copy;
  });
  out.installPaths = out.installPaths.filter((p) => p.source !== "user_selected");
  if (out.launchTarget?.kind === "executable") out.launchTarget = null;
  return out;
}

/** The library as it is synchronised: executables, their paths and arguments stay on this machine. */
export function libraryForSync(doc: GameLibrary): GameLibrary {
  return { version: 1, entries: doc.entries.map(withoutLocalExecutables) };
}

const STEAM_RUN = /^steam:\/\/(?:rungameid|run)\/[0-9]{1,20}$/;
const EPIC_APP = /^com\.epicgames\.launcher:\/\/apps\/((?:[A-Za-z0-9._:-]|%3A)+)(?:\?([A-Za-z0-9._-]+=[A-Za-z0-9._-]+(?:&[A-Za-z0-9._-]+=[A-Za-z0-9._-]+)*))?$/;

/**
 * A launcher address that starts a game, as the desktop side accepts it: Steam's run forms
 * with a numeric id, or the Epic launcher's apps/{app} with plain name=value pairs; no white
 * space or control characters.
 */
export function isLauncherUri(uri: string): boolean {
  if (STEAM_RUN.test(uri)) return true;
  const m = EPIC_APP.exec(uri);
  return m !== null && m[1] !== "." && m[1] !== "..";
}

/**
 * A synchronised library taken over this machine's entries: whatever arrives is read without
 * executables, paths or arguments, and each entry keeps this machine's own (its bound paths,
 * its executable target, the folders the user picked here). An address target that is no
 * launcher address is dropped.
 */
export function mergeSyncedLibrary(incoming: GameLibrary, local: readonly GameLibraryEntry[]): GameLibrary {
  const mine = new Map(local.map((e) => [e.id, e]));
  const entries = incoming.entries.map((remote) => {
    const e = withoutLocalExecutables(remote);
    if (e.launchTarget?.kind === "url" && !isLauncherUri(e.launchTarget.url)) e.launchTarget = null;
    const own = mine.get(e.id);
    if (!own) return e;
    const ownBindings = own.processBindings.filter((b) => b.executablePath !== undefined);
    e.processBindings = e.processBindings.map((b) => {
      const path = ownBindings.find((o) => o.normalizedName === b.normalizedName)?.executablePath;
      return path !== undefined ? { ...b, executablePath: path } : b;
    });
    for (const b of ownBindings)
      if (!e.processBindings.some((o) => o.normalizedName === b.normalizedName)) e.processBindings.push({ ...b });
    e.installPaths = mergeInstallPaths(e.installPaths, own.installPaths.filter((p) => p.source === "user_selected"));
    if (own.launchTarget?.kind === "executable") e.launchTarget = structuredClone(own.launchTarget);
    return e;
  });
  return { version: 1, entries };
}

// --- reading stored documents ---------------------------------------------------------

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const texts = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((t): t is string => typeof t === "string") : undefined);

function readImage(v: unknown): CatalogArtwork | null {
  if (!isObject(v)) return null;
  const out: CatalogArtwork = {};
  if (text(v.url) !== undefined) out.url = v.url as string;
  if (text(v.imageId) !== undefined) out.imageId = v.imageId as string;
  if (isObject(v.artworkType)) {
    const t: { name?: string; slug?: string } = {};
    if (text(v.artworkType.name) !== undefined) t.name = v.artworkType.name as string;
    if (text(v.artworkType.slug) !== undefined) t.slug = v.artworkType.slug as string;
    out.artworkType = t;
  }
  return out;
}

export function readLaunchTarget(v: unknown): LaunchTarget | null {
  if (!isObject(v)) return null;
  if (v.kind === "steam_uri") {
    const id = num(v.steamAppId);
    if (id === undefined || !Number.isInteger(id) || id <= 0) return null;
    return { kind: "steam_uri", steamAppId: id, uri: text(v.uri) ?? `steam://rungameid/${id}` };
  }
  if (v.kind === "executable" && typeof v.path === "string" && v.path !== "") {
    const args = texts(v.args);
    return args ? { kind: "executable", path: v.path, args } : { kind: "executable", path: v.path };
  }
  if (v.kind === "url" && typeof v.url === "string" && v.url !== "") return { kind: "url", url: v.url };
  return null;
}

function readBinding(v: unknown): ProcessBinding | null {
  if (!isObject(v) || typeof v.executableName !== "string") return null;
  const b: ProcessBinding = {
    executableName: v.executableName,
    normalizedName: text(v.normalizedName) ?? normalizeBindingName(v.executableName),
    source: text(v.source) ?? "user_confirmed",
    confidence: num(v.confidence) ?? BINDING_CONFIDENCE,
    createdAt: num(v.createdAt) ?? 0,
  };
  if (typeof v.executablePath === "string") b.executablePath = v.executablePath;
  return b;
}

function readInstallPath(v: unknown): InstallPath | null {
  if (!isObject(v) || typeof v.path !== "string") return null;
  return {
    path: v.path,
    source: text(v.source) ?? "user_selected",
    existsLastChecked: v.existsLastChecked === true,
    checkedAt: num(v.checkedAt) ?? 0,
  };
}

const list = <T>(v: unknown, read: (x: unknown) => T | null): T[] =>
  Array.isArray(v) ? v.map(read).filter((x): x is T => x !== null) : [];

/** One stored entry, field by field; null without an id. */
export function readEntry(v: unknown): GameLibraryEntry | null {
  if (!isObject(v) || typeof v.id !== "string" || v.id === "") return null;
  const status = STATUSES.includes(v.libraryStatus as LibraryStatus) ? (v.libraryStatus as LibraryStatus) : "added";
  const igdbId = num(v.igdbId);
  const e: GameLibraryEntry = {
    id: v.id,
    igdbId: igdbId !== undefined && Number.isInteger(igdbId) ? igdbId : null,
    slug: text(v.slug) ?? v.id,
    displayName: text(v.displayName) ?? v.id,
    source: text(v.source) ?? "manual",
    supportStatus: text(v.supportStatus) ?? "universal",
    libraryStatus: status,
    processBindings: list(v.processBindings, readBinding),
    installPaths: list(v.installPaths, readInstallPath),
    launchTarget: readLaunchTarget(v.launchTarget),
    addedAt: num(v.addedAt) ?? 0,
    updatedAt: num(v.updatedAt) ?? 0,
  };
  for (const k of ["igdbUrl", "coverUrl", "coverImageId", "logoUrl", "logoImageId", "artworkUrl", "artworkImageId", "screenshotUrl", "screenshotImageId", "summary"] as const) {
    const t = text(v[k]);
    if (t !== undefined) e[k] = t;
  }
  if (num(v.releaseYear) !== undefined) e.releaseYear = v.releaseYear as number;
  for (const k of ["platforms", "genres"] as const) {
    const t = texts(v[k]);
    if (t) e[k] = t;
  }
  if (Array.isArray(v.artworks)) e.artworks = list(v.artworks, readImage);
  if (Array.isArray(v.screenshots)) e.screenshots = list(v.screenshots, readImage);
  if (isObject(v.visualOverrides)) {
    const overrides: Partial<Record<VisualSlot, VisualOverride>> = {};
    for (const slot of VISUAL_SLOTS) {
      const o = buildVisualOverride(isObject(v.visualOverrides[slot]) ? (v.visualOverrides[slot] as OverrideFields) : {});
      if (o) overrides[slot] = o;
    }
    if (Object.keys(overrides).length > 0) e.visualOverrides = overrides;
  }
  if (v.favorite === true) e.favorite = true;
  if (v.hidden === true) e.hidden = true;
  if (v.catalogAdded === true) e.catalogAdded = true;
  for (const k of ["lastSeenRunningAt", "lastLaunchedAt"] as const) {
    const t = num(v[k]);
    if (t !== undefined && t > 0) e[k] = t;
  }
  return e;
}

/** A stored or synchronised document; null unless it is version 1 with a list of entries. */
export function readLibraryDocument(v: unknown): GameLibrary | null {
  if (!isObject(v) || v.version !== 1 || !Array.isArray(v.entries)) return null;
  return { version: 1, entries: list(v.entries, readEntry) };
}
