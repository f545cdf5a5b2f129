// The hub's games: the detection refresh and its timer, launching, executable links, unknown
// processes, the nudge answer, the catalogue search panel, metadata refresh, the visual actions
// and the small library actions. `createGameHub` takes what it needs of the hub frame.
import { createSignal } from "solid-js";
import { hasNativeShell } from "../../native/bridge";
import {
  bindGameExecutable,
  detectGamesSnapshot,
  ignoreGameProcess,
  launchGame,
  listGameDetectionStore,
  selectGameExecutable,
  type GameCandidate,
  type GameDetectionSnapshot,
  type IgnoreMode,
  type NativeLaunchTarget,
} from "../../native/commands/games";
import { removeVisualImageCopy, selectVisualImage } from "../../native/commands/visuals";
import { errorText } from "../../native/bridge";
import { translate, type TranslationKey, type TranslateValues } from "../../i18n/translate";
import { activateSession, activeSession, knownSessions, lastExplicitNavAt, recentSessionsForGame, stampActivity } from "../sessions/sessions.store";
import {
  createEnrichmentQueue,
  enrichLibraryEntry,
  matchSearchResult,
  persistGameMetadata,
  searchGameCatalog,
  SEARCH_LIMIT,
  MIN_QUERY_LENGTH,
  type CatalogSearchItem,
  type CatalogSearchResult,
  type EnrichmentQueue,
} from "./catalog";
import {
  CUSTOM_LABEL,
  CUSTOM_PLACEHOLDER_URL,
  CUSTOM_SOURCE,
  customVisualUrl,
  getCustomVisual,
  isCustomOverride,
  removeCustomVisual,
  setCustomVisual,
} from "./customVisuals.store";
import { errorSnapshot, matchCandidateToEntry, nativeErrorText, nudgeGame, runtimeGameForTurn, topRunningCandidate } from "./detection";
import {
  applyCatalogMetadata,
  bindLibraryExecutable,
  clearVisualOverride,
  ensureLibraryEntry,
  findLibraryEntryById,
  isNudgeSuppressed,
  libraryEntries,
  markLibraryLaunched,
  markLibraryRunning,
  pruneUndetectedEntries,
  removeLibraryGame,
  renameLibraryGame,
  setLibraryHidden,
  setVisualOverride,
  settleInstalledStatus,
  settleRunningStatus,
  suppressNudge,
  toggleLibraryFavorite,
  upsertLibraryGame,
} from "./gameLibrary.store";
import { chosenArtwork, chosenScreenshot, isLibraryGame, steamSlug, type CatalogItem, type GameLibraryEntry, type LaunchTarget, type VisualSlot } from "./library";
import { recordRunningGames, runningActivity } from "./runningActivity.store";

export const DETECTION_INTERVAL_MS = 20_000;
export const LAUNCH_FIRST_POLL_MS = 2_000;
export const LAUNCH_POLL_MS = 3_000;
export const LAUNCH_POLL_BUDGET_MS = 30_000;
export const SEARCH_DEBOUNCE_MS = 300;
export const SEARCH_BLUR_CLOSE_MS = 150;

export type NoticeTone = "info" | "success" | "warn";

/** What the games need of the hub frame. */
export interface GameHubHost {
  screen(): string;
  setScreen(screen: "home"): void;
  selectedGameId(): string | null;
  setSelectedGameId(id: string | null): void;
  /** Opens the game's workspace: its latest session ("auto") or a new one ("new"). */
  openWorkspaceForGame(gameId: string, name: string, intent: "auto" | "new"): void;
  notify(key: TranslationKey, vars?: TranslateValues, tone?: NoticeTone): void;
}

export interface SearchPanelState {
  open: boolean;
  query: string;
  results: CatalogSearchItem[];
  provider: string | null;
  attribution: string | null;
  loading: boolean;
  error: boolean;
}

const closedPanel = (): SearchPanelState => ({
  open: false,
  query: "",
  results: [],
  provider: null,
  attribution: null,
  loading: false,
  error: false,
});

export interface GameHubDeps {
  search?: (query: string, limit: number) => Promise<CatalogSearchResult>;
  persist?: (item: CatalogItem) => Promise<boolean>;
  inShell?: () => boolean;
}

// One enrichment queue for the page's life: an id is looked up at most once.
let pageQueue: EnrichmentQueue | null = null;
export function enrichmentQueue(): EnrichmentQueue {
  pageQueue ??= createEnrichmentQueue();
  return pageQueue;
}
/** For tests: a fresh page life. */
export function resetEnrichmentQueue(): void {
  pageQueue = null;
}

const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/")) + 1);
const folderOf = (path: string) => path.slice(0, Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/")));

function nativeTarget(target: LaunchTarget): NativeLaunchTarget {
  if (target.kind === "steam_uri") return { kind: "steam_uri", app_id: target.steamAppId };
  if (target.kind === "url") return { kind: "url", url: target.url };
  return target.args ? { kind: "executable", path: target.path, args: [...target.args] } : { kind: "executable", path: target.path };
}

/** True when this machine's detection store binds that executable (the library is synchronised). */
async function boundOnThisMachine(path: string): Promise<boolean> {
  try {
    const store = await listGameDetectionStore();
    return store.user_bindings.some((b) => b.executable_path === path);
  } catch {
    return false;
  }
}

/** At the start of a voice turn: switch to the running game's session when the active game is not running. */
export function switchActiveGameForTurn(): void {
  const id = runtimeGameForTurn({
    activeGameId: activeSession().gameId,
    activity: runningActivity(),
    entries: libraryEntries(),
    hasLiveSession: (gameId) => recentSessionsForGame(gameId).length > 0,
    lastExplicitNavAt: lastExplicitNavAt(),
  });
  if (!id) return;
  const session = recentSessionsForGame(id)[0];
  if (session) activateSession(session.sessionId, "runtime", { sync: false });
}

export function createGameHub(host: GameHubHost, deps: GameHubDeps = {}) {
  const search = deps.search ?? ((q: string, limit: number) => searchGameCatalog(q, limit));
  const persist = deps.persist ?? ((item: CatalogItem) => persistGameMetadata(item));
  const inShell = deps.inShell ?? hasNativeShell;
  const enrichmentDeps = { search, apply: applyCatalogMetadata, persist };

  const [snapshot, setSnapshot] = createSignal<GameDetectionSnapshot | null>(null);
  const [refreshing, setRefreshing] = createSignal(false);
  const [launchingId, setLaunchingId] = createSignal<string | null>(null);
  const [nudgeAnsweredId, setNudgeAnsweredId] = createSignal<string | null>(null);
  const [pendingExecutable, setPendingExecutable] = createSignal<{ path: string; name: string } | null>(null);
  const [panel, setPanel] = createSignal<SearchPanelState>(closedPanel());
  const [metadataBusy, setMetadataBusy] = createSignal<string | null>(null);
  const [renaming, setRenaming] = createSignal<{ id: string; name: string; at: { x: number; y: number } } | null>(null);
  const [visualsFor, setVisualsFor] = createSignal<string | null>(null);

  const warn = (key: TranslationKey, vars?: TranslateValues) => host.notify(key, vars, "warn");
  const info = (key: TranslationKey, vars?: TranslateValues) => host.notify(key, vars, "info");
  const enrich = (entry: GameLibraryEntry | undefined) => {
    if (entry) enrichLibraryEntry(enrichmentQueue(), entry, enrichmentDeps);
  };

  /** After the selected game left the library: the active session's game, and home for a profile. */
  const leaveRemovedGame = (removed: ReadonlySet<string>) => {
    const selected = host.selectedGameId();
    if (!selected || !removed.has(selected)) return;
    const sessionGame = activeSession().gameId;
    host.setSelectedGameId(sessionGame && !removed.has(sessionGame) ? sessionGame : null);
    if (host.screen() === "profile") host.setScreen("home");
  };

  const foldSnapshot = (snap: GameDetectionSnapshot, atStart: boolean) => {
    const now = Date.now();
    const running = new Set<string>();
    const startedAt = new Map<string, number>();
    for (const c of snap.candidates) {
      try {
        if (c.status === "running") {
          const id = c.game_id ?? (c.game_name ? matchCandidateToEntry(libraryEntries(), c)?.id : undefined);
          if (id !== undefined) {
            markLibraryRunning(id);
            running.add(id);
            if ((c.process_started_at ?? 0) > 0) startedAt.set(id, c.process_started_at!);
          }
        }
        if (c.launcher === "steam" && c.steam_app_id !== undefined && c.game_name) {
          const entry = upsertLibraryGame({
            displayName: c.game_name,
            igdbSlug: steamSlug(c.game_name),
            source: "manual",
            supportStatus: "universal",
            launchTarget: { kind: "steam_uri", steamAppId: c.steam_app_id, uri: c.launch_uri ?? `steam://rungameid/${c.steam_app_id}` },
            installPaths: c.install_path
              ? [{ path: c.install_path, source: "steam_manifest", existsLastChecked: true, checkedAt: now }]
              : [],
            steamAppId: c.steam_app_id,
          });
          enrich(entry);
        } else if (c.source === "install_path" && c.game_id && c.install_path && c.game_name) {
          const entry = upsertLibraryGame({
            displayName: c.game_name,
            igdbSlug: c.game_id,
            source: "manual",
            supportStatus: "universal",
            installPaths: [{ path: c.install_path, source: "known_path", existsLastChecked: true, checkedAt: now }],
          });
          enrich(entry);
        }
      } catch (e) {
        console.warn("[games] candidate not folded:", errorText(e));
      }
    }
    try {
      if (snap.candidates.length > 0) {
        const installed = new Set<string>();
        for (const c of snap.candidates) {
          if (c.status !== "launchable" && c.status !== "installed") continue;
          const id = c.game_id ?? matchCandidateToEntry(libraryEntries(), c)?.id;
          if (id !== undefined) installed.add(id);
        }
        settleInstalledStatus(installed);
        // A pass that reported errors may have missed games: nothing is removed on its word.
        if (snap.errors.length === 0) {
          const used = new Set(knownSessions().flatMap((s) => (s.gameId ? [s.gameId] : [])));
          const removed = pruneUndetectedEntries(new Set([...running, ...installed]), used);
          if (removed.length > 0) leaveRemovedGame(new Set(removed));
        }
      }
      settleRunningStatus(running);
      recordRunningGames(
        [...running].map((id) => (startedAt.has(id) ? { id, startedAt: startedAt.get(id)! } : { id })),
        now,
      );
      if (atStart && !host.selectedGameId() && !activeSession().gameId) {
        const top = topRunningCandidate(snap);
        if (top?.game_id) host.setSelectedGameId(top.game_id);
      }
    } catch (e) {
      console.warn("[games] snapshot not folded:", errorText(e));
    }
  };

  const refreshGameDetection = async (options: { atStart?: boolean } = {}): Promise<void> => {
    if (!inShell()) return;
    let snap: GameDetectionSnapshot;
    try {
      snap = await detectGamesSnapshot();
    } catch (e) {
      setSnapshot(errorSnapshot(errorText(e), Date.now()));
      return;
    }
    setSnapshot(snap);
    foldSnapshot(snap, options.atStart === true);
  };

  // --- the periodic refresh -------------------------------------------------------

  let timer: ReturnType<typeof setInterval> | undefined;
  const pollTimers = new Set<ReturnType<typeof setTimeout>>();
  const start = () => {
    for (const e of libraryEntries()) enrich(e);
    if (!inShell() || timer !== undefined) return;
    void refreshGameDetection({ atStart: true });
    timer = setInterval(() => void refreshGameDetection(), DETECTION_INTERVAL_MS);
  };
  const stop = () => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
    for (const t of pollTimers) clearTimeout(t);
    pollTimers.clear();
    clearTimeout(searchTimer);
    clearTimeout(blurTimer);
  };

  const refreshCatalog = async () => {
    if (refreshing()) return;
    setRefreshing(true);
    try {
      await refreshGameDetection();
    } finally {
      setRefreshing(false);
    }
  };

  // --- launching ---------------------------------------------------------------------

  const pollLaunch = (id: string, startedAt: number) => {
    let spent = 0;
    const poll = async () => {
      if (launchingId() !== id) return;
      await refreshGameDetection();
      spent += LAUNCH_POLL_MS;
      if (launchingId() !== id) return;
      if ((findLibraryEntryById(id)?.lastSeenRunningAt ?? 0) > startedAt || spent >= LAUNCH_POLL_BUDGET_MS) {
        setLaunchingId(null);
        return;
      }
      schedule(LAUNCH_POLL_MS);
    };
    const schedule = (ms: number) => {
      const t = setTimeout(() => {
        pollTimers.delete(t);
        void poll();
      }, ms);
      pollTimers.add(t);
    };
    schedule(LAUNCH_FIRST_POLL_MS);
  };

  const launchLibraryGame = async (id: string): Promise<void> => {
    const entry = findLibraryEntryById(id);
    const target = entry?.launchTarget;
    if (!entry || !target) {
      warn("hub.toast.launch.no_target");
      return;
    }
    setLaunchingId(id);
    if (!inShell()) {
      info("hub.toast.launch.desktop_unavailable");
      setLaunchingId(null);
      return;
    }
    // The library comes from every machine of the account: only executables bound here start.
    if (target.kind === "executable" && !(await boundOnThisMachine(target.path))) {
      warn("hub.toast.launch.no_target");
      setLaunchingId(null);
      return;
    }
    let result;
    try {
      result = await launchGame(nativeTarget(target));
    } catch (e) {
      info("hub.toast.launch.failed", { reason: nativeErrorText(errorText(e)) });
      setLaunchingId(null);
      return;
    }
    markLibraryLaunched(id);
    info("hub.toast.launch.started", { name: entry.displayName });
    host.openWorkspaceForGame(id, entry.displayName, "auto");
    pollLaunch(id, result.started_at);
  };

  // --- executables and unknown processes -----------------------------------------------

  // Where the game lies, as far as the hub knows: the folder of the executable detection
  // found, else its install folder, else a folder the library keeps for it.
  const installFolderOf = (gameId: string): string | undefined => {
    const found = (snapshot()?.candidates ?? []).filter((c) => c.game_id === gameId);
    const exe = found.find((c) => c.executable_path)?.executable_path;
    if (exe && folderOf(exe)) return folderOf(exe);
    const installed = found.find((c) => c.install_path)?.install_path;
    if (installed) return installed;
    const entry = findLibraryEntryById(gameId);
    const kept = entry?.installPaths.find((p) => p.existsLastChecked)?.path;
    if (kept) return kept;
    const target = entry?.launchTarget;
    return target?.kind === "executable" && folderOf(target.path) ? folderOf(target.path) : undefined;
  };

  const setExecutable = async (gameId: string, currentName?: string): Promise<void> => {
    const name = findLibraryEntryById(gameId)?.displayName || currentName || gameId;
    let path: string | null = null;
    try {
      path = await selectGameExecutable(
        translate("native.dialog.game_executable.title"),
        translate("native.dialog.game_executable.filter"),
        installFolderOf(gameId),
      );
    } catch {
      path = null;
    }
    if (!path) return;
    try {
      await bindGameExecutable({ game_id: gameId, game_name: name, igdb_id: findLibraryEntryById(gameId)?.igdbId ?? null, executable_path: path });
    } catch (e) {
      info("hub.toast.exe.rejected", { reason: nativeErrorText(errorText(e)) });
      return;
    }
    // A game only detection knew gets its entry here, or the link would be lost.
    ensureLibraryEntry(gameId, name);
    const executable = fileName(path);
    bindLibraryExecutable(gameId, { executableName: executable, executablePath: path, installDir: folderOf(path), source: "manual_exe" });
    info("hub.toast.exe.linked", { executable, game: name });
    await refreshGameDetection();
  };

  const ignoreUnknownProcess = async (candidate: GameCandidate, mode: IgnoreMode): Promise<void> => {
    if (!candidate.process_name) return;
    try {
      await ignoreGameProcess(candidate.process_name, candidate.executable_path, mode);
    } catch {
      // The process is offered again; nothing else is lost.
    }
    await refreshGameDetection();
  };

  // --- the catalogue search panel ----------------------------------------------------------

  let searchToken = 0;
  let searchTimer: ReturnType<typeof setTimeout> | undefined;
  let blurTimer: ReturnType<typeof setTimeout> | undefined;

  const runSearch = async (query: string): Promise<void> => {
    clearTimeout(searchTimer);
    setPanel((p) => ({ ...p, query, error: false }));
    if (query.trim().length < MIN_QUERY_LENGTH) {
      searchToken++;
      setPanel((p) => ({ ...p, results: [], provider: null, attribution: null, loading: false }));
      return;
    }
    const token = ++searchToken;
    setPanel((p) => ({ ...p, loading: true }));
    try {
      const result = await search(query, SEARCH_LIMIT);
      if (token !== searchToken) return;
      setPanel((p) => ({ ...p, results: result.items, provider: result.provider, attribution: result.attribution ?? null, loading: false }));
    } catch {
      if (token !== searchToken) return;
      setPanel((p) => ({ ...p, results: [], provider: null, attribution: null, error: true, loading: false }));
    }
  };

  const typeQuery = (query: string) => {
    clearTimeout(blurTimer);
    setPanel((p) => ({ ...p, open: true, query, error: false }));
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => void runSearch(panel().query), SEARCH_DEBOUNCE_MS);
  };

  const openSearch = () => {
    clearTimeout(blurTimer);
    setPanel((p) => ({ ...p, open: true }));
  };
  const closeSearch = () => {
    clearTimeout(blurTimer);
    setPanel((p) => ({ ...p, open: false }));
  };
  const blurSearch = () => {
    clearTimeout(blurTimer);
    blurTimer = setTimeout(closeSearch, SEARCH_BLUR_CLOSE_MS);
  };

  const matchUnknownProcess = async (candidate: GameCandidate): Promise<void> => {
    if (!candidate.executable_path || !candidate.process_name) return;
    setPendingExecutable({ path: candidate.executable_path, name: candidate.process_name });
    openSearch();
    await runSearch(candidate.guessed_name || candidate.process_name);
  };

  const addSearchResult = async (item: CatalogSearchItem): Promise<GameLibraryEntry> => {
    const art = chosenArtwork(item);
    const shot = chosenScreenshot(item);
    const entry = upsertLibraryGame({
      displayName: item.name,
      igdbId: item.igdbId,
      igdbSlug: item.slug,
      ...(item.igdbUrl !== undefined ? { igdbUrl: item.igdbUrl } : {}),
      ...(item.cover?.url !== undefined ? { coverUrl: item.cover.url } : {}),
      ...(item.cover?.imageId !== undefined ? { coverImageId: item.cover.imageId } : {}),
      ...(item.logo?.url !== undefined ? { logoUrl: item.logo.url } : {}),
      ...(item.logo?.imageId !== undefined ? { logoImageId: item.logo.imageId } : {}),
      ...(art?.url !== undefined ? { artworkUrl: art.url } : {}),
      ...(art?.imageId !== undefined ? { artworkImageId: art.imageId } : {}),
      ...(item.artworks ? { artworks: item.artworks } : {}),
      ...(shot?.url !== undefined ? { screenshotUrl: shot.url } : {}),
      ...(shot?.imageId !== undefined ? { screenshotImageId: shot.imageId } : {}),
      ...(item.screenshots ? { screenshots: item.screenshots } : {}),
      ...(item.releaseYear !== undefined ? { releaseYear: item.releaseYear } : {}),
      ...(item.platforms ? { platforms: item.platforms } : {}),
      ...(item.genres ? { genres: item.genres } : {}),
      ...(item.summary !== undefined ? { summary: item.summary } : {}),
      source: "igdb",
      catalogAdded: true,
    });
    void persist(item).catch(() => false);
    info("hub.toast.game.added", { name: item.name });
    const pending = pendingExecutable();
    if (pending) {
      try {
        await bindGameExecutable({ game_id: entry.id, game_name: entry.displayName, igdb_id: item.igdbId, executable_path: pending.path });
        const executable = fileName(pending.path);
        bindLibraryExecutable(entry.id, { executableName: executable, executablePath: pending.path, installDir: folderOf(pending.path), source: "user_confirmed" });
        info("hub.toast.exe.bound", { executable, game: entry.displayName });
        void refreshGameDetection();
      } catch (e) {
        info("hub.toast.exe.bind_failed", { reason: nativeErrorText(errorText(e)) });
      }
      setPendingExecutable(null);
    }
    searchToken++;
    clearTimeout(searchTimer);
    setPanel((p) => ({ ...p, open: false, results: [], loading: false }));
    return findLibraryEntryById(entry.id) ?? entry;
  };

  // --- metadata -------------------------------------------------------------------------

  const refreshMetadata = async (gameId: string, passedName?: string): Promise<void> => {
    if (metadataBusy() !== null) return;
    const entry = findLibraryEntryById(gameId);
    if (!entry || !isLibraryGame(entry)) return;
    const name = (entry.displayName || passedName || "").trim();
    if (name.length < MIN_QUERY_LENGTH) {
      warn("hub.toast.metadata.name_too_short");
      return;
    }
    setMetadataBusy(gameId);
    try {
      const result = await search(name, SEARCH_LIMIT);
      const item = matchSearchResult(result.items, name) ?? result.items[0];
      if (!item) {
        info("hub.toast.metadata.no_match", { name });
        return;
      }
      if (!applyCatalogMetadata(gameId, item)) {
        info("hub.toast.metadata.update_failed", { name });
        return;
      }
      void persist(item).catch(() => false);
      info("hub.toast.metadata.refreshed", { name });
    } catch {
      info("hub.toast.metadata.refresh_failed", { name });
    } finally {
      setMetadataBusy(null);
    }
  };

  // --- visuals -------------------------------------------------------------------------------

  const nameOf = (id: string) => findLibraryEntryById(id)?.displayName ?? id;

  const chooseCatalogVisual = (
    id: string,
    slot: VisualSlot,
    image: { imageId?: string; url?: string; width?: number; height?: number; alphaChannel?: boolean; animated?: boolean; source?: string; label?: string },
  ) => {
    setVisualOverride(id, slot, image);
    info("hub.toast.visual.saved", { name: nameOf(id) });
  };

  const resetVisual = (id: string, slot: VisualSlot) => {
    clearVisualOverride(id, slot);
    info("hub.toast.visual.reset", { name: nameOf(id) });
  };

  const useCustomVisual = (id: string, slot: VisualSlot): boolean => {
    if (!getCustomVisual(id, slot)) return false;
    if (!customVisualUrl(id, slot)) {
      warn("hub.toast.visual.desktop_only");
      return false;
    }
    setVisualOverride(id, slot, { url: CUSTOM_PLACEHOLDER_URL, source: CUSTOM_SOURCE, label: CUSTOM_LABEL });
    info("hub.toast.visual.saved", { name: nameOf(id) });
    return true;
  };

  const addCustomVisual = async (id: string, slot: VisualSlot): Promise<void> => {
    if (!inShell()) {
      warn("hub.toast.visual.desktop_only");
      return;
    }
    let path: string | null = null;
    try {
      path = await selectVisualImage(translate("native.dialog.visual_image.title"), translate("native.dialog.visual_image.filter"));
    } catch {
      path = null;
    }
    if (!path) return;
    const old = getCustomVisual(id, slot)?.path;
    setCustomVisual(id, slot, path);
    if (old && old !== path.trim()) await removeVisualImageCopy(old).catch(() => false);
    useCustomVisual(id, slot);
  };

  const removeCustomVisualAction = async (id: string, slot: VisualSlot): Promise<void> => {
    const visual = getCustomVisual(id, slot);
    if (!visual) return;
    removeCustomVisual(id, slot);
    if (inShell()) await removeVisualImageCopy(visual.path).catch(() => false);
    if (isCustomOverride(findLibraryEntryById(id)?.visualOverrides?.[slot])) {
      clearVisualOverride(id, slot);
      info("hub.toast.visual.reset", { name: nameOf(id) });
    }
  };

  // --- library actions ------------------------------------------------------------------------

  const isManageable = (id: string) => {
    const e = findLibraryEntryById(id);
    return e !== undefined && isLibraryGame(e);
  };

  const toggleFavorite = (id: string, name: string) => {
    ensureLibraryEntry(id, name);
    toggleLibraryFavorite(id);
  };

  const hideGame = (id: string, name: string) => {
    ensureLibraryEntry(id, name);
    setLibraryHidden(id, true);
  };

  const restoreGame = (id: string) => {
    setLibraryHidden(id, false);
  };

  const openRenameGame = (game: { id: string }, anchor?: { left: number; bottom: number } | null) => {
    const entry = findLibraryEntryById(game.id);
    if (!entry || !isLibraryGame(entry) || !anchor) return;
    setRenaming({ id: entry.id, name: entry.displayName, at: { x: anchor.left, y: anchor.bottom + 4 } });
  };

  const saveGameName = (id: string, name: string): boolean => {
    const renamed = renameLibraryGame(id, name);
    if (!renamed) return false;
    setRenaming(null);
    info("hub.toast.game.saved", { name: renamed.displayName });
    return true;
  };

  const deleteGame = (id: string, name: string): boolean => {
    if (!isManageable(id)) return false;
    const shown = findLibraryEntryById(id)?.displayName || name;
    removeLibraryGame(id);
    if (renaming()?.id === id) setRenaming(null);
    leaveRemovedGame(new Set([id]));
    info("hub.toast.game.removed", { name: shown });
    return true;
  };

  const openVisuals = (id: string) => {
    if (isManageable(id)) setVisualsFor(id);
  };

  // --- the nudge -------------------------------------------------------------------------------

  const nudge = () =>
    nudgeGame({
      snapshot: snapshot(),
      activeSessionGameId: activeSession().gameId,
      entries: libraryEntries(),
      isSuppressed: isNudgeSuppressed,
      answeredId: nudgeAnsweredId(),
    });

  const answerNudge = (answer: "switch" | "keep" | "never") => {
    const game = nudge();
    if (!game) return;
    if (answer === "switch") {
      host.openWorkspaceForGame(game.id, game.displayName, "new");
      stampActivity();
      info("hub.toast.session.switched", { game: game.displayName });
    } else if (answer === "keep") {
      setNudgeAnsweredId(game.id);
    } else {
      suppressNudge(game.id);
      info("hub.toast.nudge.suppressed", { game: game.displayName });
    }
  };

  return {
    // state
    snapshot,
    refreshing,
    launchingId,
    pendingExecutable,
    searchPanel: panel,
    metadataRefreshingId: metadataBusy,
    renaming,
    visualsFor,
    closeVisuals: () => setVisualsFor(null),
    cancelRename: () => setRenaming(null),
    nudge,
    answerNudge,
    // lifecycle
    start,
    stop,
    refreshGameDetection,
    // callbacks of the hub
    refreshCatalog,
    searchCatalog: typeQuery,
    searchNow: runSearch,
    retrySearch: () => runSearch(panel().query),
    openSearch,
    closeSearch,
    blurSearch,
    addSearchResult,
    refreshMetadata,
    setExecutable,
    launchLibraryGame,
    matchUnknownProcess,
    ignoreUnknownProcess,
    toggleFavorite,
    hideGame,
    restoreGame,
    openRenameGame,
    saveGameName,
    deleteGame,
    openVisuals,
    chooseCatalogVisual,
    resetVisual,
    useCustomVisual,
    addCustomVisual,
    removeCustomVisual: removeCustomVisualAction,
    canLaunch: (id: string) => findLibraryEntryById(id)?.launchTarget != null,
    canManageGame: isManageable,
    isInLibrary: (igdbId: number) => libraryEntries().some((e) => e.igdbId === igdbId),
  };
}

export type GameHub = ReturnType<typeof createGameHub>;
