import { afterEach, describe, expect, it } from "vitest";
import { upsertLibraryGame, loadGameLibrary } from "../../features/games/gameLibrary.store";
import { postNotice } from "../../features/hub/notices";
import { installGamesProbe, NOTICES_KEPT } from "./gamesProbe";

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

  it("reads the library and keeps each notice the hub posted, and leaves with its dispose", () => {
    dispose = installGamesProbe(window, "test");
    const probe = window.__KAVO_GAMES_PROBE__!;
    upsertLibraryGame({ displayName: "Elden Ring", igdbSlug: "elden-ring" });
    expect(probe.entries()).toMatchObject([{ id: "elden-ring" }]);
    postNotice("hub.toast.launch.no_target");
    postNotice({ text: "Could not start", tone: "warn" });
    expect(probe.notices()).toEqual(["hub.toast.launch.no_target", "Could not start"]);
    expect(Object.keys(probe).sort()).toEqual(["customVisuals", "entries", "notices"]);
    dispose!();
    dispose = undefined;
    expect(window.__KAVO_GAMES_PROBE__).toBeUndefined();
  });

  it("keeps only the latest notices", () => {
    dispose = installGamesProbe(window, "test");
    for (let i = 0; i < NOTICES_KEPT + 5; i++) postNotice({ text: `n${i}`, tone: "info" });
    const kept = window.__KAVO_GAMES_PROBE__!.notices();
    expect(kept).toHaveLength(NOTICES_KEPT);
    expect(kept[0]).toBe("n5");
  });
});
