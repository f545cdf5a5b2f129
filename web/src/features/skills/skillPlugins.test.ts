import { describe, expect, it } from "vitest";
import {
  loadInstalledPluginIds,
  normalizeInstalledPluginIds,
  saveInstalledPluginIds,
  SKILL_PLUGIN_INSTALLS_KEY,
  validateSkillPluginManifest,
  withInstallState,
  type SkillPluginManifest,
} from "./skillPlugins";

const good: SkillPluginManifest = {
  id: "sc.trade-scout",
  name: "Trade scout",
  version: "0.2.0",
  gameId: "star-citizen",
  gameName: "Star Citizen",
  author: "Kavomate",
  source: "official",
  description: "",
  permissions: ["browser", "voice"],
  entrypoint: "plugin.json",
};

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const data = new Map(Object.entries(initial));
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k) => data.get(k) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => void data.delete(k),
    setItem: (k, v) => void data.set(k, v),
  };
}

describe("validateSkillPluginManifest", () => {
  it.each([
    ["a valid manifest", {}, []],
    ["a two-character id", { id: "ab" }, ["id must be a stable lowercase plugin id"]],
    ["an id with a capital", { id: "Sc.trade" }, ["id must be a stable lowercase plugin id"]],
    ["a 73-character id", { id: "a" + "b".repeat(72) }, []],
    ["a 74-character id", { id: "a" + "b".repeat(73) }, ["id must be a stable lowercase plugin id"]],
    ["a blank name", { name: "  " }, ["name is required"]],
    ["a two-part version", { version: "1.2" }, ["version must be semver"]],
    ["a pre-release in capitals", { version: "1.0.0-RC.1" }, []],
    ["an unknown source", { source: "store" }, ["source must be official, community, or local"]],
    ["two unknown permissions", { permissions: ["voice", "disk", "net"] }, ["unknown permissions: disk, net"]],
    ["permissions not a list", { permissions: "voice" }, ["permissions are required"]],
  ])("%s", (_name, change, messages) => {
    expect(validateSkillPluginManifest({ ...good, ...change }).map((i) => i.message)).toEqual(messages);
  });

  it("gives seven issues in field order for an empty manifest", () => {
    const issues = validateSkillPluginManifest({});
    expect(issues.map((i) => i.field)).toEqual(["id", "name", "version", "gameId", "author", "source", "permissions"]);
    expect(issues.at(-1)?.message).toBe("permissions are required");
  });
});

describe("installed plugin ids", () => {
  it("keeps valid ids once each, in order", () => {
    expect(normalizeInstalledPluginIds(["sc.trade-scout", "sc.trade-scout", 5, "Bad", "abc"])).toEqual(["sc.trade-scout", "abc"]);
    expect(normalizeInstalledPluginIds({ 0: "abc" })).toEqual([]);
  });

  it.each([
    ["a stored list", JSON.stringify(["sc.trade-scout", "sc.trade-scout", 5, "Bad"]), ["sc.trade-scout"]],
    ["broken JSON", "[", []],
    ["an empty value", "", []],
  ])("loads %s", (_name, raw, ids) => {
    expect(loadInstalledPluginIds(memoryStorage({ [SKILL_PLUGIN_INSTALLS_KEY]: raw }))).toEqual(ids);
  });

  it("saves only valid ids and survives a failing storage", () => {
    const storage = memoryStorage();
    saveInstalledPluginIds(["abc", "abc", "X"], storage);
    expect(storage.getItem(SKILL_PLUGIN_INSTALLS_KEY)).toBe('["abc"]');
    const full = { ...memoryStorage(), setItem: () => { throw new Error("quota"); } } as Storage;
    expect(() => saveInstalledPluginIds(["abc"], full)).not.toThrow();
    const unreadable = { ...memoryStorage(), getItem: () => { throw new Error("denied"); } } as Storage;
    expect(loadInstalledPluginIds(unreadable)).toEqual([]);
  });

  it("marks catalogue entries by the installed ids", () => {
    const other = { ...good, id: "other.plugin" };
    expect(withInstallState([good, other], ["other.plugin"]).map((m) => m.installState)).toEqual(["available", "installed"]);
  });
});
