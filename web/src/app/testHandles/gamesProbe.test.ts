import { afterEach, describe, expect, it } from "vitest";
import { upsertLibraryGame, loadGameLibrary } from "../../features/games/gameLibrary.store";
import { installGamesProbe } from "./gamesProbe";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  localStorage.clear();
  loadGameLibrary();
});

describe("the games probe", () => {
  it("is absent from builds with the hosted sign-in", () => {
    expect(installGamesProbe(window, "hosted")).toBeUndefined();
    expect(window.__KAVO_GAMES_PROBE__).toBeUndefined();
  });

  it("shows the library and the notices of its own hub, and leaves with its dispose", async () => {
    dispose = installGamesProbe(window, "test");
    const probe = window.__KAVO_GAMES_PROBE__!;
    upsertLibraryGame({ displayName: "Elden Ring", igdbSlug: "elden-ring" });
    expect(probe.entries()).toMatchObject([{ id: "elden-ring" }]);
    await probe.hub.launchLibraryGame("elden-ring");
    expect(probe.notices()).toEqual([["hub.toast.launch.no_target", null, "warn"]]);
    dispose!();
    dispose = undefined;
    expect(window.__KAVO_GAMES_PROBE__).toBeUndefined();
  });
});
