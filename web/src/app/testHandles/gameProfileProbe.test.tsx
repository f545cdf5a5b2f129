// The test build's skills probe: only with the test sign-in, and mounted over the real installed set.
import { afterEach, describe, expect, it } from "vitest";
import { reloadInstalledPluginIds } from "../../features/skills/skillInstalls.store";
import { GAME_PROFILE_PROBE_ID, installGameProfileProbe } from "./gameProfileProbe";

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

  it("mounts the skills screen, installs through it and unmounts", () => {
    remove = installGameProfileProbe(window, "test");
    const probe = window.__KAVO_GAME_PROFILE_PROBE__!;
    probe.mountSkills();
    const button = () =>
      document.querySelector<HTMLButtonElement>(`#${GAME_PROFILE_PROBE_ID} [data-plugin-id="wow.route-helper"] [data-testid="skills-plugin-install"]`)!;
    button().click();
    expect(probe.installedPluginIds()).toEqual(["sc.trade-scout", "wow.route-helper"]);
    expect(button().disabled).toBe(true);
    probe.unmount();
    expect(document.getElementById(GAME_PROFILE_PROBE_ID)).toBeNull();
  });
});
