// The test build's game-profile handle: only with the test sign-in, and a copy of the installed set.
import { afterEach, describe, expect, it } from "vitest";
import { installSkillPlugin, reloadInstalledPluginIds } from "../../features/skills/skillInstalls.store";
import { installGameProfileProbe } from "./gameProfileProbe";

let remove: (() => void) | undefined;
afterEach(() => {
  remove?.();
  remove = undefined;
  localStorage.clear();
  reloadInstalledPluginIds();
});

describe("the game profile probe", () => {
  it("is not installed in builds that sign in with the hosted service", () => {
    expect(installGameProfileProbe(window, "hosted")).toBeUndefined();
    expect(window.__KAVO_GAME_PROFILE_PROBE__).toBeUndefined();
  });

  it("reads the installed plugins and cannot change them", async () => {
    remove = installGameProfileProbe(window, "test");
    const probe = window.__KAVO_GAME_PROFILE_PROBE__!;
    await installSkillPlugin("wow.route-helper");
    const ids = probe.installedPluginIds();
    expect(ids).toEqual(["sc.trade-scout", "wow.route-helper"]);
    ids.pop();
    expect(probe.installedPluginIds()).toEqual(["sc.trade-scout", "wow.route-helper"]);
    expect(Object.keys(probe)).toEqual(["installedPluginIds"]);
    remove!();
    remove = undefined;
    expect(window.__KAVO_GAME_PROFILE_PROBE__).toBeUndefined();
  });
});
