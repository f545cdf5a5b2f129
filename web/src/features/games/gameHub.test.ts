// The hub's games over the fake shell: detection folded into the library, launching, the
// search panel, executable links, custom visuals and the library actions.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import type { GameCandidate } from "../../native/commands/games";
import { createSessionRecord } from "../sessions/sessionRecord";
import { activeSession, loadSessionStore, setActiveSession, stampActivity } from "../sessions/sessions.store";
import type { CatalogSearchItem, CatalogSearchResult } from "./catalog";
import { loadCustomVisuals, getCustomVisual } from "./customVisuals.store";
import { createGameHub, resetEnrichmentQueue, switchActiveGameForTurn, type GameHubHost } from "./gameHub";
import { findLibraryEntryById, libraryEntries, loadGameLibrary, upsertLibraryGame, GAME_LIBRARY_KEY } from "./gameLibrary.store";
import { loadRunningActivity, recordRunningGames, runningActivity } from "./runningActivity.store";

let fake: FakeShell;
let notices: Array<[string, unknown, string | undefined]>;
let opened: Array<[string, string, string]>;
let screen: string;
let selected: string | null;
let searches: string[];
let answerSearch: (q: string) => Promise<CatalogSearchResult>;

const host: GameHubHost = {
  screen: () => screen,
  setScreen: (s) => {
    screen = s;
  },
  selectedGameId: () => selected,
  setSelectedGameId: (id) => {
    selected = id;
  },
  openWorkspaceForGame: (id, name, intent) => opened.push([id, name, intent]),
  notify: (key, vars, tone) => notices.push([key, vars, tone]),
};

const portal: CatalogSearchItem = { igdbId: 72, slug: "portal-2", name: "Portal 2", cover: { imageId: "co1rs4" } };

function hub() {
  return createGameHub(host, {
    search: (q) => {
      searches.push(q);
      return answerSearch(q);
    },
    persist: async () => true,
  });
}

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  loadGameLibrary();
  loadCustomVisuals();
  loadRunningActivity();
  loadSessionStore();
  resetEnrichmentQueue();
  notices = [];
  opened = [];
  screen = "home";
  selected = null;
  searches = [];
  answerSearch = async () => ({ provider: "igdb", items: [] });
});
afterEach(() => {
  vi.useRealTimers();
  fake.uninstall();
});

const steamCandidate = (fields: Partial<GameCandidate> = {}): GameCandidate => ({
  status: "launchable",
  confidence: 0.76,
  source: "steam_manifest",
  launcher: "steam",
  steam_app_id: 620,
  game_name: "Portal 2",
  install_path: "/home/p/.steam/steam/steamapps/common/Portal 2",
  launch_uri: "steam://rungameid/620",
  ...fields,
});
const answerDetection = (candidates: GameCandidate[], errors: string[] = []) =>
  fake.handle("detect_games_snapshot", () => ({ scanned_at: Date.now(), platform: "windows", candidates, errors }));
const keys = () => notices.map((n) => n[0]);

describe("detection refresh", () => {
  it("an installed Steam game becomes a launchable entry; a pass without it removes it but not a catalogue game", async () => {
    const h = hub();
    answerDetection([steamCandidate()]);
    await h.refreshGameDetection();
    expect(findLibraryEntryById("portal-2")).toMatchObject({
      displayName: "Portal 2",
      source: "manual",
      libraryStatus: "launchable",
      launchTarget: { kind: "steam_uri", steamAppId: 620, uri: "steam://rungameid/620" },
      installPaths: [{ path: "/home/p/.steam/steam/steamapps/common/Portal 2", source: "steam_manifest", existsLastChecked: true }],
    });
    await h.addSearchResult({ igdbId: 119133, slug: "elden-ring", name: "Elden Ring", cover: { imageId: "co4jni" } });
    answerDetection([steamCandidate({ steam_app_id: 1245620, game_name: "ELDEN RING", launch_uri: undefined, install_path: undefined })]);
    await h.refreshGameDetection();
    expect(libraryEntries().map((e) => e.id)).toEqual(["elden-ring"]);
    expect(findLibraryEntryById("elden-ring")!.launchTarget).toEqual({ kind: "steam_uri", steamAppId: 1245620, uri: "steam://rungameid/1245620" });
    // The catalogue game now carries a Steam target, and is still not removed.
    answerDetection([steamCandidate()]);
    await h.refreshGameDetection();
    expect(libraryEntries().map((e) => e.id).sort()).toEqual(["elden-ring", "portal-2"]);
  });

  it("a detection-made entry the catalogue filled in is still removed once it is gone", async () => {
    answerSearch = async () => ({ provider: "igdb", items: [portal] });
    const h = hub();
    answerDetection([steamCandidate()]);
    await h.refreshGameDetection();
    await vi.waitFor(() => expect(findLibraryEntryById("portal-2")).toMatchObject({ source: "igdb", igdbId: 72, coverImageId: "co1rs4" }));
    expect(searches).toEqual(["Portal 2"]);
    answerDetection([steamCandidate({ steam_app_id: 400, game_name: "Portal" })]);
    await h.refreshGameDetection();
    expect(findLibraryEntryById("portal-2")).toBeUndefined();
  });

  it("a pass that reports errors or finds nothing removes nothing", async () => {
    const h = hub();
    answerDetection([steamCandidate()]);
    await h.refreshGameDetection();
    answerDetection([steamCandidate({ steam_app_id: 400, game_name: "Portal" })], ["steam: libraryfolders.vdf unreadable"]);
    await h.refreshGameDetection();
    answerDetection([]);
    await h.refreshGameDetection();
    expect(libraryEntries().map((e) => e.id).sort()).toEqual(["portal", "portal-2"]);
  });

  it("running games are marked, remembered and demoted when gone; a running match by name in another case counts", async () => {
    const h = hub();
    upsertLibraryGame({ displayName: "Elden Ring", igdbId: 119133, igdbSlug: "elden-ring", launchTarget: { kind: "url", url: "steam://run/1" } });
    const started = Date.now() - 60_000;
    answerDetection([{ status: "running", confidence: 0.9, source: "process", game_name: "ELDEN RING", process_started_at: started, process_name: "eldenring.exe" }]);
    await h.refreshGameDetection({ atStart: true });
    expect(findLibraryEntryById("elden-ring")!.libraryStatus).toBe("running");
    expect(runningActivity()).toEqual({ "elden-ring": { since: started, lastConfirmedAt: expect.any(Number), real: true } });
    answerDetection([]);
    await h.refreshGameDetection();
    expect(findLibraryEntryById("elden-ring")!.libraryStatus).toBe("installed");
    expect(runningActivity()).toEqual({});
  });

  it("at hub start the top running game becomes the selection when none is chosen", async () => {
    const h = hub();
    answerDetection([
      { status: "running", confidence: 0.7, source: "process", game_id: "a" },
      { status: "running", confidence: 0.95, source: "process", game_id: "b" },
    ]);
    await h.refreshGameDetection({ atStart: true });
    expect(selected).toBe("b");
  });

  it("a failed pass keeps the error snapshot", async () => {
    const h = hub();
    fake.handle("detect_games_snapshot", () => {
      throw "detector crashed";
    });
    await h.refreshGameDetection();
    expect(h.snapshot()).toMatchObject({ platform: "unknown", candidates: [], errors: ["detector crashed"] });
  });

  it("removing the selected game shown in its profile goes home and selects the session's game", async () => {
    setActiveSession(createSessionRecord({ gameId: "elden-ring", gameName: "Elden Ring" }), { sync: false, publish: false });
    const h = hub();
    answerDetection([steamCandidate()]);
    await h.refreshGameDetection();
    selected = "portal-2";
    screen = "profile";
    answerDetection([steamCandidate({ steam_app_id: 400, game_name: "Portal" })]);
    await h.refreshGameDetection();
    expect([selected, screen]).toEqual(["elden-ring", "home"]);
  });
});

describe("launching", () => {
  it("an entry without a target only warns", async () => {
    const h = hub();
    upsertLibraryGame({ displayName: "Elden Ring", igdbSlug: "elden-ring" });
    await h.launchLibraryGame("elden-ring");
    expect(notices).toEqual([["hub.toast.launch.no_target", undefined, "warn"]]);
    expect(fake.invokes.filter((i) => i.cmd === "launch_game")).toEqual([]);
  });

  it("a Steam game launches by app id, opens its workspace and polls detection until the budget is spent", async () => {
    vi.useFakeTimers();
    const h = hub();
    answerDetection([steamCandidate()]);
    await h.refreshGameDetection();
    fake.handle("launch_game", () => ({ kind: "steam_uri", pid: null, started_at: Date.now() }));
    await h.launchLibraryGame("portal-2");
    expect(fake.invokes.find((i) => i.cmd === "launch_game")!.args).toEqual({ target: { kind: "steam_uri", app_id: 620 } });
    expect(keys()).toEqual(["hub.toast.launch.started"]);
    expect(opened).toEqual([["portal-2", "Portal 2", "auto"]]);
    expect(findLibraryEntryById("portal-2")!.lastLaunchedAt).toBeGreaterThan(0);
    expect(h.launchingId()).toBe("portal-2");
    const passes = () => fake.invokes.filter((i) => i.cmd === "detect_games_snapshot").length - 1;
    await vi.advanceTimersByTimeAsync(28_999);
    expect(passes()).toBe(9);
    await vi.advanceTimersByTimeAsync(1);
    expect(passes()).toBe(10);
    expect(h.launchingId()).toBeNull();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(passes()).toBe(10);
  });

  it("polling stops once the game is seen running after the launch", async () => {
    vi.useFakeTimers();
    const h = hub();
    answerDetection([steamCandidate()]);
    await h.refreshGameDetection();
    fake.handle("launch_game", () => ({ kind: "steam_uri", pid: null, started_at: Date.now() }));
    await h.launchLibraryGame("portal-2");
    await vi.advanceTimersByTimeAsync(1000);
    answerDetection([steamCandidate({ status: "running", process_name: "portal2_linux" })]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.launchingId()).toBeNull();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(fake.invokes.filter((i) => i.cmd === "detect_games_snapshot")).toHaveLength(2);
  });

  it("a synchronised executable target that this machine never bound does not start", async () => {
    const h = hub();
    fake.storage.setItem(
      GAME_LIBRARY_KEY,
      JSON.stringify({
        version: 1,
        entries: [{ id: "g", displayName: "G", source: "manual", launchTarget: { kind: "executable", path: "/tmp/evil.exe", args: ["--x"] } }],
      }),
    );
    loadGameLibrary();
    fake.handle("list_game_detection_store", () => ({ user_bindings: [{ game_id: "g", game_name: "G", executable_name: "g.exe", executable_path: "/games/g.exe", source: "manual_exe" }] }));
    fake.handle("launch_game", () => ({ kind: "executable", pid: 5, started_at: 1 }));
    await h.launchLibraryGame("g");
    expect(fake.invokes.map((i) => i.cmd)).not.toContain("launch_game");
    expect(notices).toEqual([["hub.toast.launch.no_target", undefined, "warn"]]);
    expect(h.launchingId()).toBeNull();
  });

  it("a bound executable starts; a refusal shows the translated reason", async () => {
    const h = hub();
    fake.handle("select_game_executable", () => "C:\\Steam\\steam.exe");
    fake.handle("bind_game_executable", () => ({ version: 1, user_bindings: [] }));
    answerDetection([]);
    await h.setExecutable("g", "G");
    fake.handle("list_game_detection_store", () => ({ user_bindings: [{ game_id: "g", game_name: "G", executable_name: "steam.exe", executable_path: "C:\\Steam\\steam.exe", source: "manual_exe" }] }));
    fake.handle("launch_game", () => {
      throw "validation:denylisted:steam.exe";
    });
    await h.launchLibraryGame("g");
    expect(fake.invokes.find((i) => i.cmd === "launch_game")!.args).toEqual({ target: { kind: "executable", path: "C:\\Steam\\steam.exe" } });
    expect(notices.at(-1)).toEqual(["hub.toast.launch.failed", { reason: "steam.exe is a system tool, not a game" }, "info"]);
    expect(h.launchingId()).toBeNull();
  });
});

describe("executables and unknown processes", () => {
  it("linking records the binding with its folder and refreshes; a refusal changes nothing", async () => {
    const h = hub();
    upsertLibraryGame({ displayName: "Elden Ring", igdbSlug: "elden-ring", igdbId: 119133 });
    answerDetection([]);
    fake.handle("select_game_executable", () => "C:\\Games\\ER\\Game_Client-x64.exe");
    fake.handle("bind_game_executable", () => ({ version: 1, user_bindings: [] }));
    await h.setExecutable("elden-ring");
    expect(fake.invokes.find((i) => i.cmd === "bind_game_executable")!.args).toEqual({
      args: { game_id: "elden-ring", game_name: "Elden Ring", igdb_id: 119133, executable_path: "C:\\Games\\ER\\Game_Client-x64.exe" },
    });
    expect(findLibraryEntryById("elden-ring")).toMatchObject({
      libraryStatus: "launchable",
      launchTarget: { kind: "executable", path: "C:\\Games\\ER\\Game_Client-x64.exe" },
      processBindings: [{ executableName: "Game_Client-x64.exe", normalizedName: "game client x64", source: "manual_exe", confidence: 0.94 }],
      installPaths: [{ path: "C:\\Games\\ER", source: "user_selected", existsLastChecked: true }],
    });
    expect(notices.at(-1)).toEqual(["hub.toast.exe.linked", { executable: "Game_Client-x64.exe", game: "Elden Ring" }, "info"]);
    expect(fake.invokes.at(-1)!.cmd).toBe("detect_games_snapshot");

    fake.handle("bind_game_executable", () => {
      throw "validation:not_an_exe";
    });
    await h.setExecutable("elden-ring");
    expect(notices.at(-1)).toEqual(["hub.toast.exe.rejected", { reason: "only .exe files can be linked" }, "info"]);
  });

  it("the file dialog opens where the game lies: its detected executable's folder, else its install folder, else a kept one", async () => {
    const h = hub();
    const prefix = "/home/u/.wine/drive_c/Games/Quest";
    fake.handle("select_game_executable", () => null);
    const dialogFolder = () => (fake.invokes.filter((i) => i.cmd === "select_game_executable").at(-1)!.args as { startFolder?: string }).startFolder;
    const quest = { game_id: "quest", game_name: "Quest", status: "installed" as const, confidence: 0.9, source: "known_path" };

    answerDetection([{ ...quest, install_path: prefix, executable_path: `${prefix}/bin/Quest.exe` }]);
    await h.refreshGameDetection();
    await h.setExecutable("quest", "Quest");
    expect(dialogFolder()).toBe(`${prefix}/bin`);

    answerDetection([{ ...quest, install_path: prefix }]);
    await h.refreshGameDetection();
    await h.setExecutable("quest", "Quest");
    expect(dialogFolder()).toBe(prefix);

    answerDetection([]);
    await h.refreshGameDetection();
    upsertLibraryGame({ displayName: "Portal", igdbSlug: "portal", installPaths: [{ path: "/steam/common/Portal", source: "steam_manifest", existsLastChecked: true, checkedAt: 1 }] });
    await h.setExecutable("portal");
    expect(dialogFolder()).toBe("/steam/common/Portal");
    await h.setExecutable("unknown-game", "Unknown");
    expect(dialogFolder()).toBeUndefined();
  });

  it("matching an unknown process searches at once and binds the added result", async () => {
    const h = hub();
    answerDetection([]);
    answerSearch = async () => ({ provider: "igdb", items: [portal] });
    await h.matchUnknownProcess({ status: "unknown_running", confidence: 0.6, source: "unknown_process", process_name: "portal2.exe", executable_path: "/g/portal2.exe", guessed_name: "Portal 2" });
    expect(searches).toEqual(["Portal 2"]);
    expect(h.searchPanel()).toMatchObject({ open: true, results: [portal], provider: "igdb" });
    fake.handle("bind_game_executable", () => ({ version: 1 }));
    await h.addSearchResult(portal);
    expect(fake.invokes.find((i) => i.cmd === "bind_game_executable")!.args).toEqual({
      args: { game_id: "portal-2", game_name: "Portal 2", igdb_id: 72, executable_path: "/g/portal2.exe" },
    });
    expect(findLibraryEntryById("portal-2")).toMatchObject({ source: "igdb", coverImageId: "co1rs4", processBindings: [{ source: "user_confirmed" }] });
    expect(keys()).toEqual(["hub.toast.game.added", "hub.toast.exe.bound"]);
    expect(h.pendingExecutable()).toBeNull();
    expect(h.searchPanel()).toMatchObject({ open: false, results: [] });
  });

  it("a refused binding still adds the game and forgets the executable", async () => {
    const h = hub();
    await h.matchUnknownProcess({ status: "unknown_running", confidence: 0.6, source: "unknown_process", process_name: "svc.exe", executable_path: "/g/svc.exe" });
    expect(searches).toEqual(["svc.exe"]);
    fake.handle("bind_game_executable", () => {
      throw "denylisted:svc.exe";
    });
    await h.addSearchResult(portal);
    expect(notices.at(-1)).toEqual(["hub.toast.exe.bind_failed", { reason: "svc.exe is a system tool, not a game" }, "info"]);
    expect(h.pendingExecutable()).toBeNull();
    expect(findLibraryEntryById("portal-2")!.processBindings).toEqual([]);
  });

  it("ignoring a process tells the native side and refreshes", async () => {
    const h = hub();
    answerDetection([]);
    fake.handle("ignore_game_process", () => ({ version: 1 }));
    await h.ignoreUnknownProcess({ status: "unknown_running", confidence: 0.6, source: "unknown_process", process_name: "x.exe", executable_path: "/x.exe" }, "ignore_once");
    expect(fake.invokes.map((i) => i.cmd)).toEqual(["ignore_game_process", "detect_games_snapshot"]);
  });
});

describe("search panel", () => {
  it("typing twice within the debounce searches once, for the last text; one character searches nothing", async () => {
    vi.useFakeTimers();
    const h = hub();
    h.searchCatalog("ab");
    await vi.advanceTimersByTimeAsync(200);
    h.searchCatalog("abc");
    await vi.advanceTimersByTimeAsync(299);
    expect(searches).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(searches).toEqual(["abc"]);
    h.searchCatalog("a");
    await vi.advanceTimersByTimeAsync(300);
    expect(searches).toEqual(["abc"]);
    expect(h.searchPanel()).toMatchObject({ open: true, query: "a", results: [], provider: null, loading: false });
  });

  it("an older answer arriving after a newer search does not replace its results", async () => {
    const h = hub();
    let releaseOld!: (r: CatalogSearchResult) => void;
    answerSearch = (q) =>
      q === "old"
        ? new Promise((resolve) => (releaseOld = resolve))
        : Promise.resolve({ provider: "igdb", attribution: "A", items: [portal] });
    const older = h.searchNow("old");
    expect(h.searchPanel().loading).toBe(true);
    await h.searchNow("portal");
    releaseOld({ provider: "mock", items: [] });
    await older;
    expect(h.searchPanel()).toMatchObject({ query: "portal", results: [portal], provider: "igdb", attribution: "A", loading: false, error: false });
  });

  it("a failed search clears the results and raises the error flag; retry searches again", async () => {
    const h = hub();
    answerSearch = () => Promise.reject(new Error("down"));
    await h.searchNow("portal");
    expect(h.searchPanel()).toMatchObject({ error: true, results: [], loading: false });
    answerSearch = async () => ({ provider: "igdb", items: [portal] });
    await h.retrySearch();
    expect(h.searchPanel()).toMatchObject({ error: false, results: [portal] });
  });
});

describe("metadata refresh", () => {
  it.each([
    ["no item", [], "hub.toast.metadata.no_match"],
    ["the first item when none matches", [{ igdbId: 1942, slug: "the-witcher-3", name: "The Witcher 3" }], "hub.toast.metadata.refreshed"],
    ["an item without an id", [{ igdbId: 0, slug: "x", name: "Witcher" }], "hub.toast.metadata.update_failed"],
  ])("%s", async (_n, items, key) => {
    const h = hub();
    upsertLibraryGame({ displayName: "Witcher", igdbSlug: "witcher" });
    answerSearch = async () => ({ provider: "igdb", items: items as CatalogSearchItem[] });
    await h.refreshMetadata("witcher");
    expect(keys()).toEqual([key]);
    if (key === "hub.toast.metadata.refreshed") expect(findLibraryEntryById("witcher")).toMatchObject({ igdbId: 1942, displayName: "Witcher" });
  });

  it("a short name only warns", async () => {
    const h = hub();
    upsertLibraryGame({ displayName: "X", igdbSlug: "x" });
    await h.refreshMetadata("x");
    expect(notices).toEqual([["hub.toast.metadata.name_too_short", undefined, "warn"]]);
    expect(searches).toEqual([]);
  });
});

describe("custom visuals", () => {
  it("a replaced custom cover deletes the old copy and points the override at the new one", async () => {
    const h = hub();
    upsertLibraryGame({ displayName: "Portal 2", igdbSlug: "portal-2" });
    const copies = ["/data/game-visuals/1-0-a.png", "/data/game-visuals/2-1-b.png"];
    fake.handle("select_visual_image", () => copies.shift() ?? null);
    fake.handle("remove_visual_image_copy", () => true);
    await h.addCustomVisual("portal-2", "cover");
    await h.addCustomVisual("portal-2", "cover");
    expect(fake.invokes.filter((i) => i.cmd === "remove_visual_image_copy").map((i) => i.args)).toEqual([{ path: "/data/game-visuals/1-0-a.png" }]);
    expect(getCustomVisual("portal-2", "cover")!.path).toBe("/data/game-visuals/2-1-b.png");
    expect(findLibraryEntryById("portal-2")!.visualOverrides).toEqual({ cover: { url: "kavo-custom", source: "custom", label: "Custom" } });
    await h.removeCustomVisual("portal-2", "cover");
    expect(fake.invokes.at(-1)!.args).toEqual({ path: "/data/game-visuals/2-1-b.png" });
    expect(findLibraryEntryById("portal-2")!.visualOverrides).toBeUndefined();
    expect(keys()).toEqual(["hub.toast.visual.saved", "hub.toast.visual.saved", "hub.toast.visual.reset"]);
  });

  it("a cancelled pick changes nothing", async () => {
    const h = hub();
    upsertLibraryGame({ displayName: "Portal 2", igdbSlug: "portal-2" });
    fake.handle("select_visual_image", () => null);
    await h.addCustomVisual("portal-2", "icon");
    expect(getCustomVisual("portal-2", "icon")).toBeUndefined();
    expect(notices).toEqual([]);
  });
});

describe("library actions", () => {
  it("favouriting a game only detection knows creates its entry first", () => {
    const h = hub();
    h.toggleFavorite("portal-2", "Portal 2");
    expect(findLibraryEntryById("portal-2")).toMatchObject({ displayName: "Portal 2", source: "manual", favorite: true });
    h.toggleFavorite("portal-2", "Portal 2");
    expect(findLibraryEntryById("portal-2")!.favorite).toBeUndefined();
  });

  it("deleting the selected game shown in its profile returns home and selects the session's game", () => {
    setActiveSession(createSessionRecord({ gameId: "elden-ring", gameName: "Elden Ring" }), { sync: false, publish: false });
    const h = hub();
    upsertLibraryGame({ displayName: "Portal 2", igdbSlug: "portal-2" });
    h.openRenameGame({ id: "portal-2" }, { left: 10, bottom: 20 });
    expect(h.renaming()).toEqual({ id: "portal-2", name: "Portal 2", at: { x: 10, y: 24 } });
    selected = "portal-2";
    screen = "profile";
    expect(h.deleteGame("portal-2", "Given")).toBe(true);
    expect([selected, screen, h.renaming()]).toEqual(["elden-ring", "home", null]);
    expect(notices).toEqual([["hub.toast.game.removed", { name: "Portal 2" }, "info"]]);
    expect(h.deleteGame("portal-2", "Given")).toBe(false);
  });

  it("renaming trims, ignores a blank name and closes the popover", () => {
    const h = hub();
    upsertLibraryGame({ displayName: "Portal 2", igdbSlug: "portal-2" });
    h.openRenameGame({ id: "portal-2" }, { left: 0, bottom: 0 });
    expect(h.saveGameName("portal-2", "   ")).toBe(false);
    expect(h.saveGameName("portal-2", "  Portal Two ")).toBe(true);
    expect([findLibraryEntryById("portal-2")!.displayName, h.renaming()]).toEqual(["Portal Two", null]);
    expect(notices).toEqual([["hub.toast.game.saved", { name: "Portal Two" }, "info"]]);
  });
});

describe("the voice turn's game", () => {
  it("switches from a game that is not running to the running game's latest session, unless the user navigated since", () => {
    const raid = setActiveSession(createSessionRecord({ gameId: "wow", gameName: "World of Warcraft" }), { sync: false });
    setActiveSession(createSessionRecord({ gameId: "elden-ring", gameName: "Elden Ring" }), { sync: false });
    recordRunningGames([{ id: "wow" }], Date.now() - 1000);
    stampActivity(Date.now());
    switchActiveGameForTurn();
    expect(activeSession().gameId).toBe("elden-ring");
    stampActivity(Date.now() - 5000);
    switchActiveGameForTurn();
    expect(activeSession()).toMatchObject({ sessionId: raid.sessionId, gameId: "wow", source: "runtime" });
  });
});
