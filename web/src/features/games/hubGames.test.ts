import { describe, expect, it } from "vitest";
import { createSessionRecord } from "../sessions/sessionRecord";
import type { GameCandidate, GameDetectionSnapshot } from "./detection";
import { ACCENTS, buildHubGames, currentGame, hiddenGames, homeGames, sessionOnlyGame } from "./hubGames";
import type { GameLibraryEntry } from "./library";

const entry = (id: string, fields: Partial<GameLibraryEntry> = {}): GameLibraryEntry => ({
  id,
  igdbId: null,
  slug: id,
  displayName: id,
  source: "manual",
  supportStatus: "universal",
  libraryStatus: "added",
  processBindings: [],
  installPaths: [],
  launchTarget: null,
  addedAt: 1,
  updatedAt: 1,
  ...fields,
});
const snap = (candidates: GameCandidate[]): GameDetectionSnapshot => ({ scanned_at: 1, platform: "windows", candidates, errors: [] });
const steam = (appId: number) => ({ kind: "steam_uri" as const, steamAppId: appId, uri: "" });

describe("buildHubGames", () => {
  it("library views follow the entry: status, genre, runtime, last and description", () => {
    const games = buildHubGames(
      [
        entry("a", { displayName: "Alpha", libraryStatus: "running", genres: ["RPG", " ", "Action"], summary: "  Fight. " }),
        entry("b", { launchTarget: steam(5), releaseYear: 2020 }),
        entry("c", { launchTarget: { kind: "executable", path: "/c" }, lastSeenRunningAt: 9 }),
        entry("d", { launchTarget: { kind: "url", url: "steam://run/1" } }),
      ],
      null,
    );
    expect(games.map((g) => [g.id, g.short, g.status, g.statusLabel, g.genre, g.runtime, g.last, g.description, g.accent])).toEqual([
      ["a", "ALP", "detected", "Running", "RPG, Action", "Library entry", "Added", "Fight.", ACCENTS[0]],
      ["b", "B", "launchable", "Ready to launch", "Library game", "Steam library", "2020", "A game in your library.", ACCENTS[1]],
      ["c", "C", "launchable", "Ready to launch", "Library game", "Linked executable", "Recently played", "A game in your library.", ACCENTS[2]],
      ["d", "D", "added", "In library", "Library game", "Library entry", "Added", "A game in your library.", ACCENTS[3]],
    ]);
  });

  it("detected games without an entry follow, named by game, guess or process, with detection on top", () => {
    const games = buildHubGames(
      [entry("portal-2", { launchTarget: steam(620), coverImageId: "co1" })],
      snap([
        { status: "running", confidence: 0.9, source: "process", game_id: "elden-ring", game_name: "Elden Ring", process_name: "eldenring.exe", pid: 42 },
        { status: "launchable", confidence: 0.7, source: "steam_manifest", launcher: "steam", steam_app_id: 620, game_name: "Portal 2" },
        { status: "installed", confidence: 0.7, source: "install_path", game_id: "poe", game_name: "Path of Exile", install_path: "C:\\Games\\Grinding Gear\\Path of Exile" },
        { status: "unknown_running", confidence: 0.5, source: "unknown_process", process_name: "x.exe" },
        { status: "installed", confidence: 0.5, source: "install_path" },
      ]),
    );
    expect(games.map((g) => [g.id, g.name, g.status, g.runtime, g.last])).toEqual([
      ["portal-2", "portal-2", "launchable", "Steam app 620", "Added"],
      ["elden-ring", "Elden Ring", "detected", "eldenring.exe - pid 42", "Running now"],
      ["poe", "Path of Exile", "installed", "Games / Grinding Gear / Path of Exile", "Installed"],
    ]);
    expect(games[0]!.coverImageId).toBe("co1");
    expect(games[1]!.genre).toBe("Detected game");
  });
});

describe("session-only and current game", () => {
  const games = buildHubGames([entry("a"), entry("b")], null);
  it("a session for an unknown game shows as session-only", () => {
    const session = { ...createSessionRecord({ gameId: "zz" }), gameName: " ", gameAccent: "", agentName: "" };
    const g = sessionOnlyGame(session, games)!;
    expect([g.id, g.name, g.nameIsFallback, g.statusLabel, g.accent, g.agent]).toEqual(["zz", "Game", true, "Session only", "#7a3cff", "Kavo"]);
    expect(sessionOnlyGame(createSessionRecord({ gameId: "a" }), games)).toBeUndefined();
  });

  it.each([
    ["the selected game", "b", "a", "b"],
    ["the session's game when the selection is unknown", "nope", "a", "a"],
    ["the session-only game", null, "zz", "zz"],
    ["the first game without a session game", null, null, "a"],
  ])("is %s", (_n, selected, sessionGame, id) => {
    expect(currentGame(selected, createSessionRecord({ gameId: sessionGame, gameName: "Z" }), games)?.id).toBe(id);
  });
});

describe("home and hidden lists", () => {
  const entries = [
    entry("zeta", { source: "igdb" }),
    entry("alpha", { source: "igdb" }),
    entry("fav", { favorite: true, source: "igdb" }),
    entry("run", { libraryStatus: "running" }),
    entry("steam", { launchTarget: steam(1) }),
    entry("hid", { hidden: true, launchTarget: steam(2) }),
    entry("other", { source: "elsewhere", installPaths: [{ path: "/x", source: "known_path", existsLastChecked: true, checkedAt: 1 }] }),
  ];
  const games = buildHubGames(entries, null);
  it("favourites first, then running, launchable and the rest by name; hidden and bare ones left out", () => {
    expect(homeGames(games, entries).map((g) => g.id)).toEqual(["fav", "run", "steam", "alpha", "zeta"]);
    expect(homeGames(games, entries, true).map((g) => g.id)).toContain("other");
  });
  it("the hidden list holds the hidden entries", () => {
    expect(hiddenGames(games, entries).map((g) => g.id)).toEqual(["hid"]);
  });
});
