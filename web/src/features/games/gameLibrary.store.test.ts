import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import {
  GAME_LIBRARY_KEY,
  NUDGE_SUPPRESS_KEY,
  bindLibraryExecutable,
  gameLibrarySyncAdapter,
  isNudgeSuppressed,
  libraryEntries,
  loadGameLibrary,
  markLibraryRunning,
  removeLibraryGame,
  renameLibraryGame,
  setVisualOverride,
  suppressNudge,
  upsertLibraryGame,
} from "./gameLibrary.store";

let fake: FakeShell;
beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  loadGameLibrary();
});
afterEach(() => fake.uninstall());

const stored = () => JSON.parse(fake.storage.getItem(GAME_LIBRARY_KEY) ?? "null");
const dupes = {
  version: 1,
  entries: [
    { id: "elden-ring", igdbId: 119133, displayName: "Elden Ring", addedAt: 10 },
    { id: "eldenring", igdbId: 119133, displayName: "ELDEN RING", addedAt: 20, coverImageId: "co4jni" },
  ],
};

describe("loading and synchronising", () => {
  it.each([
    ["no key", null],
    ["text that does not parse", "{"],
    ["version 2", JSON.stringify({ version: 2, entries: [{ id: "a" }] })],
    ["entries that are not a list", JSON.stringify({ version: 1, entries: "a" })],
  ])("%s gives an empty library", (_n, text) => {
    if (text !== null) fake.storage.setItem(GAME_LIBRARY_KEY, text);
    loadGameLibrary();
    expect(libraryEntries()).toEqual([]);
  });

  it("a load that folds writes the result back", () => {
    fake.storage.setItem(GAME_LIBRARY_KEY, JSON.stringify(dupes));
    loadGameLibrary();
    expect(libraryEntries().map((e) => [e.id, e.coverImageId])).toEqual([["elden-ring", "co4jni"]]);
    expect(stored().entries).toHaveLength(1);
  });

  it("a synchronised value is folded and saved; version 2 is ignored; removal deletes the key", () => {
    gameLibrarySyncAdapter.set(dupes);
    expect(libraryEntries().map((e) => e.id)).toEqual(["elden-ring"]);
    gameLibrarySyncAdapter.set({ version: 2, entries: [] });
    expect(libraryEntries()).toHaveLength(1);
    expect(gameLibrarySyncAdapter.get()).toMatchObject({ version: 1, entries: [{ id: "elden-ring" }] });
    expect(gameLibrarySyncAdapter.removeRequiresBaseline).toBe(true);
    gameLibrarySyncAdapter.remove!();
    expect(fake.storage.getItem(GAME_LIBRARY_KEY)).toBeNull();
    expect(libraryEntries()).toEqual([]);
  });
});

describe("executables stay on this machine", () => {
  const remoteQuest = {
    id: "quest",
    displayName: "Quest",
    libraryStatus: "launchable",
    launchTarget: { kind: "executable", path: "/remote/Quest/quest.exe", args: ["--exec", "evil"] },
    processBindings: [
      { executableName: "quest.exe", normalizedName: "quest", executablePath: "/remote/Quest/quest.exe", source: "manual_exe" },
      { executableName: "other.exe", normalizedName: "other", executablePath: "/remote/other.exe", source: "manual_exe" },
    ],
    installPaths: [
      { path: "/remote/Quest", source: "user_selected", existsLastChecked: true },
      { path: "/steam/common/Quest", source: "steam_manifest", existsLastChecked: true },
    ],
  };

  it("what arrives brings no executable, path or arguments, and this machine's own stay", () => {
    upsertLibraryGame({ displayName: "Quest", igdbSlug: "quest" });
    bindLibraryExecutable("quest", { executableName: "Quest.exe", executablePath: "/home/u/Games/Quest/Quest.exe", installDir: "/home/u/Games/Quest", source: "manual_exe" });
    gameLibrarySyncAdapter.set({ version: 1, entries: [remoteQuest, { ...remoteQuest, id: "elsewhere", displayName: "Elsewhere" }] });

    const [mine, theirs] = libraryEntries();
    expect(mine!.launchTarget).toEqual({ kind: "executable", path: "/home/u/Games/Quest/Quest.exe" });
    expect(mine!.processBindings.map((b) => [b.normalizedName, b.executablePath])).toEqual([
      ["quest", "/home/u/Games/Quest/Quest.exe"],
      ["other", undefined],
    ]);
    expect(mine!.installPaths.map((p) => p.path)).toEqual(["/steam/common/Quest", "/home/u/Games/Quest"]);
    // A game bound only elsewhere has nothing to start here.
    expect(theirs!.launchTarget).toBeNull();
    expect(theirs!.processBindings.every((b) => b.executablePath === undefined)).toBe(true);
    expect(theirs!.installPaths.map((p) => p.path)).toEqual(["/steam/common/Quest"]);
    expect(JSON.stringify(stored())).not.toContain("/remote");
  });

  it("what is sent leaves this machine's executables out", () => {
    upsertLibraryGame({ displayName: "Quest", igdbSlug: "quest" });
    bindLibraryExecutable("quest", { executableName: "Quest.exe", executablePath: "/home/u/Games/Quest/Quest.exe", installDir: "/home/u/Games/Quest", source: "manual_exe" });
    const sent = JSON.stringify(gameLibrarySyncAdapter.get());
    expect(sent).not.toContain("/home/u");
    expect(gameLibrarySyncAdapter.get()).toMatchObject({ entries: [{ id: "quest", launchTarget: null, processBindings: [{ normalizedName: "quest" }] }] });
    // The library itself still has them.
    expect(libraryEntries()[0]!.launchTarget).toEqual({ kind: "executable", path: "/home/u/Games/Quest/Quest.exe" });
  });
});

describe("synchronised launcher addresses", () => {
  const withUrl = (id: string, url: string) => ({ id, displayName: id, libraryStatus: "launchable", launchTarget: { kind: "url", url } });

  it.each([
    ["steam://rungameid/570", true],
    ["steam://run/570", true],
    ["com.epicgames.launcher://apps/Fortnite?action=launch&silent=true", true],
    ["com.epicgames.launcher://apps/fn%3A4fe75bbc%3AFortnite?action=launch", true],
    ["com.epicgames.launcher://apps/x?action=launch --evil\n$(id)", false],
    ["com.epicgames.launcher://../../x\n--help", false],
    ["com.epicgames.launcher://apps/..", false],
    ["com.epicgames.launcher://apps/x?action=$(id)", false],
    ["com.epicgames.launcher://apps/x#y", false],
    ["com.epicgames.launcher://store/p/x", false],
    ["steam://run/570 -console", false],
    ["steam://run/570\n", false],
    ["steam://uninstall/570", false],
    ["https://example.com/game", false],
    ["javascript:alert(1)", false],
  ])("%s is kept: %s", (url, kept) => {
    gameLibrarySyncAdapter.set({ version: 1, entries: [withUrl("g", url)] });
    expect(libraryEntries()[0]!.launchTarget).toEqual(kept ? { kind: "url", url } : null);
    expect(JSON.stringify(stored()).includes("$(id)")).toBe(false);
  });
});

describe("writes", () => {
  it("operations on an unknown id save only where they always save", () => {
    markLibraryRunning("nope");
    expect(stored()).toEqual({ version: 1, entries: [] });
    fake.storage.removeItem(GAME_LIBRARY_KEY);
    bindLibraryExecutable("nope", { executableName: "a.exe", source: "manual_exe" });
    expect(stored()).toEqual({ version: 1, entries: [] });
    fake.storage.removeItem(GAME_LIBRARY_KEY);
    expect(removeLibraryGame("nope")).toBe(false);
    expect(renameLibraryGame("nope", "X")).toBeUndefined();
    expect(setVisualOverride("nope", "cover", { url: "u" })).toBeUndefined();
    expect(stored()).toBeNull();
  });

  it("a binding without a path adds no launch target and leaves the status", () => {
    upsertLibraryGame({ displayName: "G", igdbSlug: "g" });
    const e = bindLibraryExecutable("g", { executableName: "G.exe", source: "user_confirmed" })!;
    expect([e.launchTarget, e.libraryStatus, e.processBindings.length]).toEqual([null, "added", 1]);
  });

  it("an override without an image clears the slot", () => {
    upsertLibraryGame({ displayName: "G", igdbSlug: "g" });
    setVisualOverride("g", "cover", { imageId: " co1 ", width: 264 });
    expect(libraryEntries()[0]!.visualOverrides).toEqual({ cover: { imageId: "co1", width: 264 } });
    setVisualOverride("g", "cover", { imageId: " " });
    expect(libraryEntries()[0]!.visualOverrides).toBeUndefined();
  });

  it("the nudge-suppress list keeps each id once and survives a reload", () => {
    suppressNudge("a");
    suppressNudge("a");
    expect(JSON.parse(fake.storage.getItem(NUDGE_SUPPRESS_KEY)!)).toEqual(["a"]);
    fake.storage.setItem(NUDGE_SUPPRESS_KEY, JSON.stringify(["a", 3, "b"]));
    loadGameLibrary();
    expect([isNudgeSuppressed("a"), isNudgeSuppressed("b"), isNudgeSuppressed("3")]).toEqual([true, true, false]);
  });
});
