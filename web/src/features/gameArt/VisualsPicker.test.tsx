// The visuals picker over the hub's real game actions, the library store and the fake shell:
// roles, choosing and resetting, the user's own image, and closing by keyboard and pointer.
import { cleanup, fireEvent, render, waitFor } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { customVisualUrl, getCustomVisual, loadCustomVisuals, setCustomVisual } from "../games/customVisuals.store";
import { createGameHub, type GameHubHost } from "../games/gameHub";
import { findLibraryEntryById, loadGameLibrary, setVisualOverride, upsertLibraryGame } from "../games/gameLibrary.store";
import { libraryView } from "../games/hubGames";
import { VisualsPicker } from "./VisualsPicker";

let fake: FakeShell;
let notices: string[];
const host: GameHubHost = {
  screen: () => "home",
  setScreen: () => {},
  selectedGameId: () => null,
  setSelectedGameId: () => {},
  openWorkspaceForGame: () => {},
  notify: (key) => notices.push(key),
};

beforeEach(() => {
  localStorage.clear();
  fake = new FakeShell();
  fake.install("main");
  loadGameLibrary();
  loadCustomVisuals();
  notices = [];
  upsertLibraryGame({
    displayName: "Elden Ring",
    igdbId: 119133,
    igdbSlug: "elden-ring",
    source: "igdb",
    coverImageId: "cv",
    logoImageId: "lg",
    artworks: [
      { imageId: "lg", artworkType: { name: "Logo", slug: "logo" } },
      { imageId: "a1", artworkType: { name: "Key art", slug: "key-art" } },
    ],
    screenshots: [{ imageId: "s1" }],
  });
  upsertLibraryGame({ displayName: "Blank Game", source: "manual" });
});
afterEach(() => {
  cleanup();
  fake.uninstall();
});

function mount() {
  const hub = createGameHub(host, { search: async () => ({ provider: "igdb", items: [] }), persist: async () => true });
  const game = () => {
    const id = hub.visualsFor();
    const entry = id ? findLibraryEntryById(id) : undefined;
    return entry ? libraryView(entry, 0) : null;
  };
  render(() => (
    <VisualsPicker
      game={game()}
      onClose={hub.closeVisuals}
      onSelectCandidate={hub.chooseCatalogVisual}
      onResetRole={hub.resetVisual}
      onSelectCustom={hub.useCustomVisual}
      onAddCustom={hub.addCustomVisual}
      onRemoveCustom={hub.removeCustomVisual}
    />
  ));
  const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T & HTMLElement>(sel);
  const tiles = () => [...document.querySelectorAll<HTMLButtonElement>(".visuals-picker__tiles .visuals-tile:not(.visuals-tile--custom)")];
  const tile = (key: string) => $<HTMLButtonElement>(`.visuals-tile[data-key="${key}"]`)!;
  const state = (el: Element) => el.querySelector(".visuals-tile__state")!.textContent;
  const pressed = () => tiles().filter((t) => t.getAttribute("aria-pressed") === "true").map((t) => t.dataset.key);
  const tab = (role: string) => $<HTMLButtonElement>(`[role="tab"][data-role="${role}"]`)!;
  const button = (cls: string) => $<HTMLButtonElement>(`.visuals-picker__${cls}`)!;
  return { hub, $, tiles, tile, state, pressed, tab, button, dialog: () => $('[role="dialog"]') };
}

describe("VisualsPicker", () => {
  it("opens for a game on the icon role with the automatic choice selected and its tab focused", () => {
    const p = mount();
    expect(p.dialog()).toBeNull();
    p.hub.openVisuals("elden-ring");
    expect(p.dialog()!.getAttribute("aria-label")).toBe("Art of Elden Ring");
    expect(p.$(".visuals-picker__name")!.textContent).toBe("Elden Ring");
    expect(p.$('[role="tablist"]')!.getAttribute("aria-label")).toBe("Picture role");
    expect(document.activeElement).toBe(p.tab("icon"));
    expect(p.tab("icon").getAttribute("aria-selected")).toBe("true");
    expect(p.tiles().map((t) => t.dataset.key)).toEqual(["id:lg", "id:cv", "id:a1", "id:s1"]);
    expect(p.pressed()).toEqual(["id:lg"]);
    expect(p.state(p.tile("id:lg"))).toBe("Automatic");
    expect(p.state(p.tile("id:cv"))).toBe("IGDB");
    expect(p.tile("id:a1").title).toBe("Artwork 2 · IGDB");
    expect(p.tile("id:lg").classList.contains("is-contained")).toBe(true);
    expect(p.button("reset").disabled).toBe(true);
  });

  it("chooses a catalogue image for the role and resets it to the automatic one", () => {
    const p = mount();
    p.hub.openVisuals("elden-ring");
    fireEvent.click(p.tile("id:cv"));
    expect(findLibraryEntryById("elden-ring")!.visualOverrides).toEqual({ icon: { imageId: "cv", source: "IGDB", label: "Cover" } });
    expect(p.pressed()).toEqual(["id:cv"]);
    expect(p.state(p.tile("id:cv"))).toBe("Current");
    expect(p.state(p.tile("id:lg"))).toBe("IGDB");
    expect(p.button("reset").disabled).toBe(false);
    fireEvent.click(p.button("reset"));
    expect(findLibraryEntryById("elden-ring")!.visualOverrides).toBeUndefined();
    expect(p.pressed()).toEqual(["id:lg"]);
    expect(p.state(p.tile("id:lg"))).toBe("Automatic");
    expect(p.button("reset").disabled).toBe(true);
    expect(notices).toEqual(["hub.toast.visual.saved", "hub.toast.visual.reset"]);
  });

  it("switches roles: the background role lists wide artworks and screenshots first", () => {
    const p = mount();
    p.hub.openVisuals("elden-ring");
    fireEvent.click(p.tab("background"));
    expect(p.tab("background").getAttribute("aria-selected")).toBe("true");
    expect(p.tab("icon").getAttribute("aria-selected")).toBe("false");
    expect(p.tiles().map((t) => [t.dataset.key, t.classList.contains("is-wide")])).toEqual([
      ["id:a1", true],
      ["id:s1", true],
      ["id:cv", false],
      ["id:lg", false],
    ]);
    fireEvent.click(p.tile("id:s1"));
    expect(findLibraryEntryById("elden-ring")!.visualOverrides).toEqual({ background: { imageId: "s1", source: "IGDB", label: "Screenshot 1" } });
    // The other roles keep their automatic choice.
    fireEvent.click(p.tab("cover"));
    expect(p.pressed()).toEqual(["id:cv"]);
    expect(p.button("reset").disabled).toBe(true);
  });

  it("shows a tile none of whose images is the override as nothing selected", () => {
    setVisualOverride("elden-ring", "cover", { imageId: "gone", source: "IGDB", label: "Cover" });
    const p = mount();
    p.hub.openVisuals("elden-ring");
    fireEvent.click(p.tab("cover"));
    expect(p.pressed()).toEqual([]);
    expect(p.button("reset").disabled).toBe(false);
  });

  it("keeps the role for the same game and returns to icon for another game", () => {
    const p = mount();
    p.hub.openVisuals("elden-ring");
    fireEvent.click(p.tab("cover"));
    p.hub.closeVisuals();
    p.hub.openVisuals("elden-ring");
    expect(p.tab("cover").getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(p.tab("cover"));
    p.hub.openVisuals("blank-game");
    expect(p.tab("icon").getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(p.tab("icon"));
    expect(p.$(".visuals-picker__empty")!.textContent).toBe("No images for this role yet. Add your own image.");
    expect(p.tiles()).toEqual([]);
  });

  it.each([
    ["Escape", (p: ReturnType<typeof mount>) => fireEvent.keyDown(p.tab("icon"), { key: "Escape" })],
    ["the close button", (p: ReturnType<typeof mount>) => fireEvent.click(p.button("close"))],
    ["a press outside the dialog", (p: ReturnType<typeof mount>) => fireEvent.mouseDown(p.$(".visuals-picker-backdrop")!)],
  ])("closes on %s", (_name, close) => {
    const p = mount();
    p.hub.openVisuals("elden-ring");
    fireEvent.mouseDown(p.dialog()!);
    expect(p.dialog()).not.toBeNull();
    close(p);
    expect(p.hub.visualsFor()).toBeNull();
    expect(p.dialog()).toBeNull();
  });

  it("keeps Tab inside the dialog", () => {
    const p = mount();
    p.hub.openVisuals("elden-ring");
    const last = p.tiles().at(-1)!;
    last.focus();
    fireEvent.keyDown(last, { key: "Tab" });
    expect(document.activeElement).toBe(p.button("close"));
  });

  it("adds the user's own image once at a time, uses it, and removes it with its copy", async () => {
    let answer!: (path: string | null) => void;
    fake.handle("select_visual_image", () => new Promise((resolve) => (answer = resolve)));
    fake.handle("remove_visual_image_copy", () => true);
    const p = mount();
    p.hub.openVisuals("elden-ring");
    fireEvent.click(p.tab("cover"));
    fireEvent.click(p.button("add"));
    await waitFor(() => expect(p.button("add").disabled).toBe(true));
    fireEvent.click(p.button("add"));
    answer("/data/game-visuals/1-0-cover.png");
    await waitFor(() => expect(p.button("add").disabled).toBe(false));
    expect(fake.invokes.filter((i) => i.cmd === "select_visual_image")).toHaveLength(1);

    const customTile = p.$<HTMLButtonElement>(".visuals-tile--custom")!;
    expect(customTile.querySelector(".visuals-tile__name")!.textContent).toBe("Your image");
    expect(p.state(customTile)).toBe("Current");
    expect(customTile.title).toBe("Your image: /data/game-visuals/1-0-cover.png");
    expect(customTile.querySelector("img")!.getAttribute("src")).toBe(customVisualUrl("elden-ring", "cover"));
    expect(findLibraryEntryById("elden-ring")!.visualOverrides).toEqual({ cover: { url: "kavo-custom", source: "custom", label: "Custom" } });
    expect(p.pressed()).toEqual([]);

    // Back to a catalogue image: the own image stays on offer under its file name.
    fireEvent.click(p.tile("id:cv"));
    expect(p.state(customTile)).toBe("1-0-cover.png");
    fireEvent.click(customTile);
    expect(findLibraryEntryById("elden-ring")!.visualOverrides!.cover!.source).toBe("custom");

    const remove = p.$<HTMLButtonElement>(".visuals-tile-custom__remove")!;
    expect(remove.getAttribute("aria-label")).toBe("Remove your image");
    fireEvent.click(remove);
    await waitFor(() => expect(findLibraryEntryById("elden-ring")!.visualOverrides).toBeUndefined());
    expect(p.$(".visuals-tile--custom")).toBeNull();
    expect(getCustomVisual("elden-ring", "cover")).toBeUndefined();
    expect(fake.invokes.filter((i) => i.cmd === "remove_visual_image_copy").map((i) => i.args)).toEqual([{ path: "/data/game-visuals/1-0-cover.png" }]);
    expect(p.pressed()).toEqual(["id:cv"]);
  });

  it("shows an own image whose file is gone as missing and does not let it be chosen", () => {
    setCustomVisual("elden-ring", "icon", "/data/game-visuals/9-0-gone.png");
    const p = mount();
    p.hub.openVisuals("elden-ring");
    const customTile = p.$<HTMLButtonElement>(".visuals-tile--custom")!;
    expect(customTile.disabled).toBe(false);
    fireEvent.error(customTile.querySelector("img")!);
    expect(p.state(customTile)).toBe("File missing");
    expect(customTile.title).toBe("File not found: /data/game-visuals/9-0-gone.png");
    expect(customTile.disabled).toBe(true);
    expect(customTile.querySelector("img")).toBeNull();
    // A game with only its own image still shows the tiles, not the empty text.
    setCustomVisual("blank-game", "icon", "/data/game-visuals/9-1-mine.png");
    p.hub.openVisuals("blank-game");
    expect(p.$(".visuals-picker__empty")).toBeNull();
    expect(p.$(".visuals-tile--custom")).not.toBeNull();
  });
});
