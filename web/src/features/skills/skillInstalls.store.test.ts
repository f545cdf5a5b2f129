// The installed set: the built-in plugin always in it, installs stored and announced, and the
// synced value normalised on its way in.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clientStateEngine } from "../sync/clientState.store";
import { installedPluginIds, installSkillPlugin, reloadInstalledPluginIds, skillPluginInstallsSyncAdapter } from "./skillInstalls.store";
import { SKILL_PLUGIN_INSTALLS_KEY } from "./skillPlugins";

const stored = () => JSON.parse(localStorage.getItem(SKILL_PLUGIN_INSTALLS_KEY) ?? "null") as unknown;

beforeEach(() => {
  localStorage.clear();
  reloadInstalledPluginIds();
});
afterEach(() => vi.restoreAllMocks());

describe("installed skill plugins", () => {
  it("always hold the built-in plugin, which cannot be installed again", () => {
    expect(installedPluginIds()).toEqual(["sc.trade-scout"]);
    expect(installSkillPlugin("sc.trade-scout")).toBe(false);
    expect(stored()).toBeNull();
  });

  it("store an install, announce the key to the sync, and ignore a second one", () => {
    const notified = vi.spyOn(clientStateEngine(), "notifyLocalChange");
    expect(installSkillPlugin("poe.league-starter")).toBe(true);
    expect(installedPluginIds()).toEqual(["sc.trade-scout", "poe.league-starter"]);
    expect(stored()).toEqual(["sc.trade-scout", "poe.league-starter"]);
    expect(notified).toHaveBeenCalledWith(SKILL_PLUGIN_INSTALLS_KEY);
    expect(installSkillPlugin("poe.league-starter")).toBe(false);
    expect(notified).toHaveBeenCalledTimes(1);
    reloadInstalledPluginIds();
    expect(installedPluginIds()).toEqual(["sc.trade-scout", "poe.league-starter"]);
  });

  it("refuse an id that breaks the id rule", () => {
    expect(installSkillPlugin("Bad Id")).toBe(false);
    expect(installedPluginIds()).toEqual(["sc.trade-scout"]);
  });

  it.each<[string, unknown, string[]]>([
    ["a list with junk", ["wow.route-helper", "wow.route-helper", 5, "Bad"], ["sc.trade-scout", "wow.route-helper"]],
    ["a list holding the built-in one", ["poe.league-starter", "sc.trade-scout"], ["poe.league-starter", "sc.trade-scout"]],
    ["no list", { ids: ["wow.route-helper"] }, ["sc.trade-scout"]],
  ])("take a synced value of %s normalised, with the built-in one added", (_name, value, expected) => {
    skillPluginInstallsSyncAdapter.set(value);
    expect(skillPluginInstallsSyncAdapter.get()).toEqual(expected);
    expect(stored()).toEqual(expected);
  });

  it("forget the stored list on removal", () => {
    installSkillPlugin("wow.route-helper");
    skillPluginInstallsSyncAdapter.remove();
    expect(stored()).toBeNull();
  });
});
