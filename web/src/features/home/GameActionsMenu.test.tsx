// The game actions menu over the real game hub and library store.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { createSignal, Show } from "solid-js";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { loadSessionStore } from "../sessions/sessions.store";
import { createGameHub, resetEnrichmentQueue, type GameHubHost } from "../games/gameHub";
import { findLibraryEntryById, loadGameLibrary, upsertLibraryGame } from "../games/gameLibrary.store";
import { GameActionsMenu } from "./GameActionsMenu";
import type { AnchorRect } from "./menuPlacement";

let fake: FakeShell;
let screen: string;
let selected: string | null;
let notices: string[];
let navCalls: unknown[][];

const host: GameHubHost = {
  screen: () => screen,
  setScreen: (s) => {
    screen = s;
  },
  selectedGameId: () => selected,
  setSelectedGameId: (id) => {
    selected = id;
  },
  openWorkspaceForGame: () => {},
  notify: (key) => notices.push(key),
};

const setViewport = (width: number, height: number) => {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: height });
};

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  loadGameLibrary();
  loadSessionStore();
  resetEnrichmentQueue();
  screen = "home";
  selected = null;
  notices = [];
  navCalls = [];
  setViewport(1360, 860);
  upsertLibraryGame({ displayName: "Portal 2", igdbId: 72, igdbSlug: "portal-2", source: "igdb", catalogAdded: true });
});
afterEach(() => {
  cleanup();
  fake.uninstall();
});

const button = (x: number, y: number): AnchorRect => ({ left: x, top: y, right: x + 28, bottom: y + 28 });

function openMenu(game = { id: "portal-2", name: "Portal 2" }, anchor = button(400, 100)) {
  const hub = createGameHub(host);
  const [open, setOpen] = createSignal(true);
  const nav = {
    openGameProfile: (id: string) => navCalls.push(["profile", id]),
    openWorkspaceForGame: (from: string, id?: string | null) => navCalls.push(["workspace", from, id]),
  };
  render(() => (
    <Show when={open()}>
      <GameActionsMenu game={game} anchor={anchor} from="home" hub={hub} nav={nav} onClose={() => setOpen(false)} />
    </Show>
  ));
  const menu = () => document.querySelector<HTMLElement>('[role="menu"]');
  const item = (id: string) => document.querySelector<HTMLElement>(`[data-menu-item="${id}"]`);
  const items = () => [...document.querySelectorAll<HTMLElement>("[data-menu-item]")].map((el) => el.dataset.menuItem);
  return { hub, menu, item, items };
}

describe("GameActionsMenu", () => {
  it("confirms a delete in place: cancel goes back, confirm removes the game, closes and leaves its profile", () => {
    screen = "profile";
    selected = "portal-2";
    const { menu, item, items } = openMenu();
    fireEvent.click(item("delete")!);
    expect(items()).toEqual(["delete-cancel", "delete-confirm"]);
    expect(menu()!.textContent).toContain("Delete this game?");
    expect(document.activeElement).toBe(item("delete-cancel"));
    fireEvent.click(item("delete-cancel")!);
    expect(items()).toContain("delete");
    expect(findLibraryEntryById("portal-2")).toBeDefined();

    fireEvent.click(item("delete")!);
    fireEvent.click(item("delete-confirm")!);
    expect(menu()).toBeNull();
    expect(findLibraryEntryById("portal-2")).toBeUndefined();
    expect([screen, selected]).toEqual(["home", null]);
    expect(notices).toContain("hub.toast.game.removed");
  });

  it("the favourite toggle keeps the menu open and turns its label", () => {
    const { menu, item } = openMenu();
    expect(item("favorite")!.textContent).toBe("Add to favourites");
    fireEvent.click(item("favorite")!);
    expect(menu()).not.toBeNull();
    expect(findLibraryEntryById("portal-2")?.favorite).toBe(true);
    expect(item("favorite")!.textContent).toBe("Remove from favourites");
  });

  const closing: Array<[string, (hub: ReturnType<typeof createGameHub>) => unknown, unknown]> = [
    ["open-profile", () => navCalls, [["profile", "portal-2"]]],
    ["start-session", () => navCalls, [["workspace", "home", "portal-2"]]],
    ["visuals", (hub) => hub.visualsFor(), "portal-2"],
    ["rename", (hub) => hub.renaming(), { id: "portal-2", name: "Portal 2", at: { x: 400, y: 132 } }],
    ["hide", () => findLibraryEntryById("portal-2")?.hidden, true],
  ];
  for (const [id, outcome, want] of closing) {
    it(`${id} closes the menu and acts`, () => {
      const { hub, menu, item } = openMenu();
      fireEvent.click(item(id)!);
      expect(menu()).toBeNull();
      expect(outcome(hub)).toEqual(want);
    });
  }

  it("offers a game only detection knows no library management, but hiding", () => {
    const { items, item } = openMenu({ id: "elden-ring", name: "Elden Ring" });
    expect(items()).toEqual(["open-profile", "start-session", "favorite", "hide"]);
    fireEvent.click(item("hide")!);
    expect(findLibraryEntryById("elden-ring")).toMatchObject({ displayName: "Elden Ring", hidden: true });
  });

  it("opens in the bottom-right corner above its anchor, pushed 8 px inside, with the first item focused", async () => {
    const { menu, item } = openMenu(undefined, button(1330, 820));
    await Promise.resolve();
    expect([menu()!.style.left, menu()!.style.top]).toEqual(["1152px", "614px"]);
    expect(document.activeElement).toBe(item("open-profile"));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(document.activeElement).toBe(item("hide"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(menu()).toBeNull();
  });

  it("follows a window resize", async () => {
    const { menu } = openMenu(undefined, button(600, 500));
    await Promise.resolve();
    expect(menu()!.style.top).toBe("534px");
    setViewport(1360, 720);
    window.dispatchEvent(new Event("resize"));
    expect(menu()!.style.top).toBe("294px");
  });
});
