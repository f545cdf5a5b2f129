// The layers the hub frame shows outside its screens, over the real mounted game hub.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import type { JSX } from "solid-js";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import type { GameCandidate } from "../../native/commands/games";
import { loadSessionStore } from "../sessions/sessions.store";
import { resetEnrichmentQueue } from "../games/gameHub";
import { isNudgeSuppressed, loadGameLibrary, upsertLibraryGame } from "../games/gameLibrary.store";
import { mountGameHub, type MountedGameHub } from "../games/mountGameHub";
import { loadRunningActivity } from "../games/runningActivity.store";
import { GameNudge, GamePopovers, SidebarGameMenu } from "./hubGameLayers";

let fake: FakeShell;
let opened: string[];
let hub!: MountedGameHub;

const elden = { status: "running", confidence: 0.92, source: "process", game_id: "elden-ring", game_name: "Elden Ring", process_name: "eldenring" } as GameCandidate;

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  loadGameLibrary();
  loadSessionStore();
  loadRunningActivity();
  resetEnrichmentQueue();
  opened = [];
  upsertLibraryGame({ displayName: "Elden Ring", igdbId: 119133, igdbSlug: "elden-ring", source: "igdb", catalogAdded: true });
  fake.handle("detect_games_snapshot", () => ({ scanned_at: Date.now(), platform: "linux", candidates: [elden], errors: [] }));
});
afterEach(() => {
  cleanup();
  fake.uninstall();
});

function Layers(props: { children: (hub: MountedGameHub) => JSX.Element }): JSX.Element {
  hub = mountGameHub({
    screen: () => "home",
    setScreen: () => {},
    selectedGameId: () => null,
    setSelectedGameId: () => {},
    openWorkspaceForGame: (id) => opened.push(id),
    notify: () => {},
  });
  return props.children(hub);
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const nudge = () => document.querySelector<HTMLElement>("[data-nudge-game]");
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text)!;

describe("the running-game nudge", () => {
  it("offers the one sure running game of the library and Keep dismisses it for the hub's life", async () => {
    render(() => <Layers>{(h) => <GameNudge hub={h} />}</Layers>);
    await settle();
    expect(nudge()!.getAttribute("role")).toBe("status");
    expect(nudge()!.getAttribute("aria-live")).toBe("polite");
    expect(nudge()!.textContent).toContain("Elden Ring is running.");
    fireEvent.click(button("Keep universal"));
    expect(nudge()).toBeNull();
    await hub.refreshGameDetection();
    expect(nudge()).toBeNull();
  });

  const answers: Array<[string, () => unknown, unknown]> = [
    ["Switch", () => opened, ["elden-ring"]],
    ["Never ask", () => isNudgeSuppressed("elden-ring"), true],
  ];
  for (const [label, outcome, want] of answers) {
    it(`${label} answers it`, async () => {
      render(() => <Layers>{(h) => <GameNudge hub={h} />}</Layers>);
      await settle();
      fireEvent.click(button(label));
      expect(outcome()).toEqual(want);
    });
  }
});

describe("the game hub's dialogs and the sidebar menu", () => {
  it("shows the visuals picker while the hub names a game, and closes it through the hub", async () => {
    render(() => <Layers>{(h) => <GamePopovers hub={h} />}</Layers>);
    await settle();
    expect(document.querySelector('[aria-label="Art of Elden Ring"]')).toBeNull();
    hub.openVisuals("elden-ring");
    expect(document.querySelector('[aria-label="Art of Elden Ring"]')).not.toBeNull();
    fireEvent.click(document.querySelector('[aria-label="Close the art picker"]')!);
    expect(hub.visualsFor()).toBeNull();
    expect(document.querySelector('[aria-label="Art of Elden Ring"]')).toBeNull();
  });

  it("a sidebar game's menu names the game and starts its session from the sidebar", async () => {
    const calls: unknown[][] = [];
    let closed = 0;
    const nav = { openGameProfile: () => {}, openWorkspaceForGame: (from: string, id?: string | null) => calls.push([from, id]) };
    const anchor = new DOMRect(20, 300, 28, 28);
    render(() => (
      <Layers>{(h) => <SidebarGameMenu hub={h} nav={nav} menu={{ gameId: "elden-ring", anchor, close: () => closed++ }} />}</Layers>
    ));
    await settle();
    expect(document.querySelector('[role="menu"]')!.getAttribute("data-game-menu")).toBe("elden-ring");
    fireEvent.click(document.querySelector('[data-menu-item="start-session"]')!);
    expect([closed, calls]).toEqual([1, [["sidebar", "elden-ring"]]]);
  });
});
