// The art element in the page: the picture or the fallback, failed images, broken custom
// pictures, and the sidebar mark.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { catalogImageUrl } from "../games/catalog";
import { customVisualUrl, getCustomVisual, loadCustomVisuals, setCustomVisual } from "../games/customVisuals.store";
import type { ArtGame, ArtMode } from "./gameArt";
import { GameArt, GameTreeMark } from "./GameArt";

let fake: FakeShell;
beforeEach(() => {
  localStorage.clear();
  fake = new FakeShell();
  fake.install("main");
  loadCustomVisuals();
});
afterEach(() => {
  cleanup();
  fake.uninstall();
});

const fallback = () => <span data-testid="fallback">ER</span>;

function mount(initial: ArtGame, mode: ArtMode = "cover") {
  const [game, setGame] = createSignal(initial);
  const [artMode, setMode] = createSignal<ArtMode>(mode);
  const view = render(() => <GameArt game={game()} mode={artMode()} size="t_cover_big" class="art" alt="Elden Ring" fallback={fallback()} />);
  const image = () => view.container.querySelector("img");
  return { view, image, setGame, setMode, fallbackShown: () => view.queryByTestId("fallback") !== null };
}

describe("GameArt", () => {
  it("shows the resolved picture with its retina source, contained when wide", () => {
    const { image, setGame } = mount({ id: "g", coverImageId: "cv" });
    expect(image()!.getAttribute("src")).toBe(catalogImageUrl("cv", "t_cover_big"));
    expect(image()!.getAttribute("srcset")).toBe(`${catalogImageUrl("cv", "t_cover_big", true)} 2x`);
    expect(image()!.getAttribute("alt")).toBe("Elden Ring");
    expect(image()!.className).toBe("art");
    setGame({ id: "g", visualOverrides: { icon: { imageId: "wide", width: 800, height: 200 } } });
    expect(image()).toBeNull();
  });

  it("contains a wide icon override", () => {
    const { image } = mount({ id: "g", visualOverrides: { icon: { imageId: "wide", width: 800, height: 200 } } }, "icon");
    expect(image()!.className).toBe("art is-wide-contained");
  });

  it("shows the fallback without art", () => {
    const { image, fallbackShown } = mount({ id: "g" });
    expect(image()).toBeNull();
    expect(fallbackShown()).toBe(true);
  });

  it("hides a failed catalogue image until the art or the mode changes", () => {
    const { image, fallbackShown, setGame, setMode } = mount({ id: "g", coverImageId: "cv", logoImageId: "lg" });
    fireEvent.error(image()!);
    expect(image()).toBeNull();
    expect(fallbackShown()).toBe(true);
    // A field art is not chosen from changes nothing.
    setGame({ id: "g", coverImageId: "cv", logoImageId: "lg", ...{ name: "Renamed" } } as ArtGame);
    expect(fallbackShown()).toBe(true);
    setMode("icon");
    expect(image()!.getAttribute("src")).toBe(catalogImageUrl("lg", "t_logo_med"));
    fireEvent.error(image()!);
    expect(fallbackShown()).toBe(true);
    setGame({ id: "g", coverImageId: "cv2", logoImageId: "lg2" });
    expect(image()!.getAttribute("src")).toBe(catalogImageUrl("lg2", "t_logo_med"));
  });

  it("marks a deleted custom picture on its first error and falls back to the catalogue image", () => {
    setCustomVisual("g", "cover", "/data/game-visuals/1-0-mine.png");
    const url = customVisualUrl("g", "cover")!;
    const { image, fallbackShown } = mount({ id: "g", coverImageId: "cv", visualOverrides: { cover: { url: "kavo-custom", source: "custom", label: "Custom" } } });
    expect(image()!.getAttribute("src")).toBe(url);
    fireEvent.error(image()!);
    expect(image()!.getAttribute("src")).toBe(catalogImageUrl("cv", "t_cover_big"));
    expect(fallbackShown()).toBe(false);
    // The stored picture stays; only its mark hides it.
    expect(getCustomVisual("g", "cover")!.path).toBe("/data/game-visuals/1-0-mine.png");
    expect(customVisualUrl("g", "cover")).toBeUndefined();
  });
});

describe("GameTreeMark", () => {
  it("shows the sidebar icon at the small cover size, tinted with the accent", () => {
    const view = render(() => <GameTreeMark game={{ id: "g", name: "Elden Ring", short: "ELD", accent: "#c79042", coverImageId: "cv" }} />);
    const mark = view.container.querySelector<HTMLElement>(".game-tree-mark")!;
    expect(mark.style.getPropertyValue("--game-accent")).toBe("#c79042");
    expect(mark.querySelector("img")!.getAttribute("src")).toBe(catalogImageUrl("cv", "t_cover_small"));
  });

  it("falls back to the initials, with the skin colour when the game has no accent", () => {
    const view = render(() => <GameTreeMark game={{ id: "g", name: "path of exile" }} />);
    const mark = view.container.querySelector<HTMLElement>(".game-tree-mark")!;
    expect(mark.textContent).toBe("PO");
    expect(mark.style.getPropertyValue("--game-accent")).toBe("");
  });
});
