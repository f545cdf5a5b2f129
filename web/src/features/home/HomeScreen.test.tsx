// The home screen over the real game hub: the fake shell answers detection, a local search
// function answers the catalogue.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import type { JSX } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import type { GameCandidate } from "../../native/commands/games";
import { loadSessionStore } from "../sessions/sessions.store";
import type { CatalogSearchResult } from "../games/catalog";
import { resetEnrichmentQueue } from "../games/gameHub";
import { findLibraryEntryById, loadGameLibrary, setLibraryHidden, toggleLibraryFavorite, upsertLibraryGame } from "../games/gameLibrary.store";
import { mountGameHub } from "../games/mountGameHub";
import { loadRunningActivity } from "../games/runningActivity.store";
import { HomeScreen } from "./HomeScreen";

let fake: FakeShell;
let candidates: GameCandidate[];
let answerSearch: (q: string) => Promise<CatalogSearchResult>;
let navCalls: unknown[][];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  fake = new FakeShell();
  fake.install("main");
  loadGameLibrary();
  loadSessionStore();
  loadRunningActivity();
  resetEnrichmentQueue();
  navCalls = [];
  candidates = [];
  answerSearch = async () => ({ provider: "igdb", items: [] });
  fake.handle("detect_games_snapshot", () => ({ scanned_at: Date.now(), platform: "linux", candidates, errors: [] }));
  fake.handle("ignore_game_process", () => ({ user_bindings: [], ignored_processes: [] }));
});
afterEach(() => {
  cleanup();
  fake.uninstall();
  vi.useRealTimers();
});

const steam = (appId: number, name: string, status = "launchable"): GameCandidate => ({
  status,
  confidence: 0.76,
  source: "steam_manifest",
  launcher: "steam",
  steam_app_id: appId,
  game_name: name,
  install_path: `/home/p/.steam/steam/steamapps/common/${name}`,
  launch_uri: `steam://rungameid/${appId}`,
}) as GameCandidate;

function Home(): JSX.Element {
  const hub = mountGameHub(
    {
      screen: () => "home",
      setScreen: () => {},
      selectedGameId: () => null,
      setSelectedGameId: () => {},
      openWorkspaceForGame: () => {},
      notify: () => {},
    },
    { search: (q) => answerSearch(q), persist: async () => true },
  );
  return (
    <HomeScreen
      hub={hub}
      nav={{
        openGameProfile: (id) => navCalls.push(["profile", id]),
        openWorkspaceForGame: (from, id) => navCalls.push(["workspace", from, id]),
      }}
    />
  );
}

async function showHome() {
  const view = render(() => <Home />);
  await vi.advanceTimersByTimeAsync(0);
  return view;
}

const q = <T extends Element = HTMLElement>(css: string) => document.querySelector<T & HTMLElement>(css);
const cardNames = () => [...document.querySelectorAll("[data-game-card] .home-card__name")].map((el) => el.textContent);
const buttonNamed = (text: string, root: ParentNode = document) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;

describe("HomeScreen", () => {
  it("features the running game and orders the grid favourites first, then running, then ready to launch", async () => {
    candidates = [
      steam(620, "Portal 2"),
      steam(400, "Portal"),
      { status: "running", confidence: 0.92, source: "process", game_id: "elden-ring", game_name: "Elden Ring", process_name: "eldenring", pid: 41 } as GameCandidate,
    ];
    await showHome();
    expect(q("[data-featured]")!.dataset.featured).toBe("elden-ring");
    expect(q("[data-featured]")!.dataset.featuredKind).toBe("running");
    expect(q(".home-featured__time")!.textContent).toBe("Detected just now");
    expect(cardNames()).toEqual(["Elden Ring", "Portal", "Portal 2"]);

    fireEvent.click(q('[data-game-card="portal-2"] .home-card__star')!);
    expect(cardNames()).toEqual(["Portal 2", "Elden Ring", "Portal"]);
    expect(q('[data-game-card="portal-2"]')!.dataset.favorite).toBe("true");

    fireEvent.click([...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Start session"))!);
    expect(navCalls).toEqual([["workspace", "home", "elden-ring"]]);
  });

  it("without a running or played game shows the empty featured card and the empty grid", async () => {
    await showHome();
    expect(q("[data-featured]")!.dataset.featured).toBe("none");
    expect(q(".home-featured")!.textContent).toContain("No game running");
    expect(q("[data-testid=home-grid]")).toBeNull();
    expect(document.body.textContent).toContain("No games yet");
  });

  it("the search panel shows the hint, the results with what is already owned, and no results", async () => {
    upsertLibraryGame({ displayName: "Portal 2", igdbId: 72, igdbSlug: "portal-2", source: "igdb", catalogAdded: true });
    answerSearch = async (query) =>
      query.startsWith("Port")
        ? {
            provider: "igdb",
            items: [
              { igdbId: 72, slug: "portal-2", name: "Portal 2", releaseYear: 2011, platforms: ["PC"] },
              { igdbId: 71, slug: "portal", name: "Portal" },
            ],
          }
        : { provider: "igdb", items: [] };
    await showHome();
    const field = q<HTMLInputElement>("#games-search-input")!;
    fireEvent.input(field, { target: { value: "P" } });
    await vi.advanceTimersByTimeAsync(300);
    expect(q("[data-testid=home-search-panel]")!.textContent).toBe("Type at least 2 characters.");

    fireEvent.input(field, { target: { value: "Port" } });
    await vi.advanceTimersByTimeAsync(300);
    const rows = [...document.querySelectorAll<HTMLElement>("[data-result]")];
    expect(rows.map((r) => [r.querySelector(".home-search__name")!.textContent, r.querySelector(".home-search__meta")!.textContent])).toEqual([
      ["Portal 2", "2011 · PC"],
      ["Portal", "portal"],
    ]);
    const owned = rows[0]!.querySelector("button")!;
    expect([owned.textContent, owned.disabled, owned.getAttribute("aria-label")]).toEqual(["In library", true, "Portal 2 is already in your library"]);
    expect(q(".home-search__attribution")!.textContent).toBe("Game data from IGDB");
    expect(rows[1]!.querySelector(".home-result-cover")!.textContent).toBe("P");

    fireEvent.click(rows[1]!.querySelector("button")!);
    await vi.advanceTimersByTimeAsync(0);
    expect(findLibraryEntryById("portal")?.source).toBe("igdb");
    expect(q("[data-testid=home-search-panel]")).toBeNull();

    fireEvent.input(field, { target: { value: "zzz" } });
    await vi.advanceTimersByTimeAsync(300);
    expect(q("[data-testid=home-search-panel]")!.textContent).toBe("No games match “zzz”.");
  });

  it("a failed search offers a retry that searches again", async () => {
    let fail = true;
    answerSearch = async () => {
      if (fail) throw new Error("offline");
      return { provider: "igdb", items: [{ igdbId: 1, slug: "doom", name: "Doom" }] };
    };
    await showHome();
    fireEvent.input(q("#games-search-input")!, { target: { value: "Doom" } });
    await vi.advanceTimersByTimeAsync(300);
    expect(q('[role="alert"]')!.textContent).toContain("The catalogue search failed.");
    fail = false;
    fireEvent.click(buttonNamed("Try again")!);
    await vi.advanceTimersByTimeAsync(0);
    expect(q('[role="alert"]')).toBeNull();
    expect(q('[data-result="doom"]')).not.toBeNull();
  });

  const closers: Array<[string, () => void, boolean]> = [
    ["Escape inside the catalogue closes it and focuses the field", () => fireEvent.keyDown(q("#games-search-input")!, { key: "Escape" }), true],
    ["a press outside the catalogue closes it", () => fireEvent.pointerDown(q(".home-detector")!), false],
  ];
  for (const [name, close, focusesField] of closers) {
    it(name, async () => {
      await showHome();
      fireEvent.click(buttonNamed("Add game")!);
      expect(q("[data-testid=home-search-panel]")).not.toBeNull();
      fireEvent.pointerDown(q("[data-testid=home-search-panel]")!);
      expect(q("[data-testid=home-search-panel]")).not.toBeNull();
      close();
      expect(q("[data-testid=home-search-panel]")).toBeNull();
      if (focusesField) expect(document.activeElement).toBe(q("#games-search-input"));
    });
  }

  it("lists hidden games behind a toggle and restores one", async () => {
    upsertLibraryGame({ displayName: "Portal 2", igdbId: 72, igdbSlug: "portal-2", source: "igdb", catalogAdded: true });
    setLibraryHidden("portal-2", true);
    await showHome();
    const toggle = q(".home-hidden__toggle")!;
    expect([toggle.textContent, toggle.getAttribute("aria-expanded")]).toEqual(["Hidden games1", "false"]);
    fireEvent.click(toggle);
    expect(q('[data-hidden-game="portal-2"]')!.textContent).toContain("Portal 2 · In library");
    fireEvent.click(buttonNamed("Restore")!);
    expect(findLibraryEntryById("portal-2")?.hidden).toBeUndefined();
    expect(q(".home-hidden")).toBeNull();
    expect(cardNames()).toEqual(["Portal 2"]);
  });

  it("shows the detection summary and its details, and hides a game from a detail row", async () => {
    candidates = [steam(620, "Portal 2"), steam(400, "Portal", "installed"), { status: "unknown_running", confidence: 0.6, source: "unknown_process", process_name: "mystery.exe", executable_path: "/games/Mystery/mystery.exe" } as GameCandidate];
    await showHome();
    expect(q(".home-detector")!.dataset.detectorState).toBe("ready");
    expect(q(".home-detector__summary")!.textContent).toContain("No game running2 installed");
    fireEvent.click(buttonNamed("Show details")!);
    expect([...document.querySelectorAll(".home-detector-group__heading")].map((h) => h.textContent)).toEqual(["Installed · 2", "Unknown · 1"]);
    // Steam candidates carry no game id: only rows with one can be hidden.
    expect(document.querySelectorAll(".home-detector-row button").length).toBe(0);
    expect(q('[data-process="mystery.exe"]')!.textContent).toContain("mystery.exe · Mystery / mystery.exe");

    fireEvent.click(buttonNamed("Ignore for now")!);
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.invokes.find((i) => i.cmd === "ignore_game_process")?.args).toEqual({
      args: { executable_name: "mystery.exe", executable_path: "/games/Mystery/mystery.exe", mode: "ignore_once" },
    });
  });

  it("a detail row with a game id hides that game", async () => {
    candidates = [{ status: "running", confidence: 0.92, source: "process", game_id: "elden-ring", game_name: "Elden Ring", process_name: "eldenring" } as GameCandidate];
    await showHome();
    fireEvent.click(buttonNamed("Show details")!);
    fireEvent.click(q('.home-detector-row button[aria-label="Hide this game"]')!);
    expect(findLibraryEntryById("elden-ring")).toMatchObject({ displayName: "Elden Ring", hidden: true });
    expect(cardNames()).toEqual([]);
  });

  it("a favourite shows first even when it is only in the library", async () => {
    candidates = [steam(620, "Portal 2")];
    upsertLibraryGame({ displayName: "Doom", igdbId: 1, igdbSlug: "doom", source: "igdb", catalogAdded: true });
    toggleLibraryFavorite("doom");
    await showHome();
    expect(cardNames()).toEqual(["Doom", "Portal 2"]);
  });
});

describe("HomeScreen search focus", () => {
  it("keeps the panel while the focus moves to a result and closes it 150 ms after the focus left the catalogue", async () => {
    answerSearch = async () => ({ provider: "igdb", items: [{ igdbId: 1, slug: "doom", name: "Doom" }] });
    await showHome();
    const field = q<HTMLInputElement>("#games-search-input")!;
    field.focus();
    fireEvent.input(field, { target: { value: "Doom" } });
    await vi.advanceTimersByTimeAsync(300);
    const add = q('[data-result="doom"] button')!;
    add.focus();
    await vi.advanceTimersByTimeAsync(200);
    expect(q("[data-testid=home-search-panel]")).not.toBeNull();
    q(".home-detector button")!.focus();
    await vi.advanceTimersByTimeAsync(149);
    expect(q("[data-testid=home-search-panel]")).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(q("[data-testid=home-search-panel]")).toBeNull();
  });
});

describe("HomeScreen cards", () => {
  it("keep their element and focus across detection passes", async () => {
    candidates = [steam(620, "Portal 2"), steam(400, "Portal")];
    await showHome();
    const star = q<HTMLButtonElement>('[data-game-card="portal-2"] .home-card__star')!;
    star.focus();
    const firstCard = document.querySelector("[data-game-card]");
    candidates = [steam(620, "Portal 2", "installed"), steam(400, "Portal")];
    fireEvent.click(buttonNamed("Refresh")!);
    await vi.advanceTimersByTimeAsync(0);
    expect(q('[data-game-card="portal-2"] .home-card__star')).toBe(star);
    expect(document.activeElement).toBe(star);
    expect(document.querySelector("[data-game-card]")).toBe(firstCard);
  });
});

describe("HomeScreen card menu", () => {
  const actions: Array<[string, () => unknown, unknown]> = [
    ["hide", () => findLibraryEntryById("portal-2")?.hidden, true],
    ["open-profile", () => navCalls, [["profile", "portal-2"]]],
    ["delete-confirm", () => findLibraryEntryById("portal-2"), undefined],
  ];
  for (const [item, outcome, want] of actions) {
    it(`${item} from a card's menu acts on that card's game`, async () => {
      upsertLibraryGame({ displayName: "Portal 2", igdbId: 72, igdbSlug: "portal-2", source: "igdb", catalogAdded: true });
      await showHome();
      const button = q('[data-game-card="portal-2"] .home-card__menu')!;
      fireEvent.click(button);
      expect(button.getAttribute("aria-expanded")).toBe("true");
      if (item === "delete-confirm") fireEvent.click(q('[data-menu-item="delete"]')!);
      fireEvent.click(q(`[data-menu-item="${item}"]`)!);
      expect(q('[role="menu"]')).toBeNull();
      expect(outcome()).toEqual(want);
    });
  }
});
