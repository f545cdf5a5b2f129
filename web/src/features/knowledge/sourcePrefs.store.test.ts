import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  customSourceName,
  displaySourceName,
  FAVORITE_SOURCES_KEY,
  favoriteSourcesForGame,
  favoriteSourcesSyncAdapter,
  linkSourcePrefs,
  loadSourcePrefs,
  sanitizeFavorites,
  sanitizeNames,
  setCustomSourceName,
  SOURCE_NAMES_KEY,
  sourceNamesSyncAdapter,
  toggleFavoriteSource,
} from "./sourcePrefs.store";

const notified: string[] = [];
const registered: string[] = [];

beforeEach(() => {
  localStorage.clear();
  loadSourcePrefs();
  notified.length = 0;
  linkSourcePrefs({ notifyLocalChange: (k) => notified.push(k), registerSyncedKey: (k) => registered.push(k) });
});

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null");

describe("favourites", () => {
  it("toggle on and off; the game's entry goes with its last mark", () => {
    toggleFavoriteSource("g", "user:1");
    toggleFavoriteSource("g", "r1");
    expect(stored(FAVORITE_SOURCES_KEY)).toEqual({ g: ["user:1", "r1"] });
    toggleFavoriteSource("g", "user:1");
    toggleFavoriteSource("g", "r1");
    expect(stored(FAVORITE_SOURCES_KEY)).toEqual({});
    expect(favoriteSourcesForGame("g")).toEqual([]);
    expect(notified).toEqual(Array(4).fill(FAVORITE_SOURCES_KEY));
    expect(registered).toEqual(expect.arrayContaining([FAVORITE_SOURCES_KEY, SOURCE_NAMES_KEY]));
  });

  it.each([
    [{ g: ["a", 1, "b"], h: [], i: "x" }, { g: ["a", "b"] }],
    [["a"], {}],
    [null, {}],
  ])("read %j as %j", (value, out) => expect(sanitizeFavorites(value)).toEqual(out));
});

describe("names", () => {
  it("trims, and a name of spaces removes the entry and the emptied game", () => {
    setCustomSourceName("g", "r1", "  Boss wiki ");
    expect(customSourceName("g", "r1")).toBe("Boss wiki");
    setCustomSourceName("g", "r1", "   ");
    expect(customSourceName("g", "r1")).toBeUndefined();
    expect(stored(SOURCE_NAMES_KEY)).toEqual({});
    expect(displaySourceName("Default", "  ")).toBe("Default");
    expect(displaySourceName("Default", " Mine ")).toBe("Mine");
  });

  it.each([
    [{ g: { a: "A", b: " ", c: 3 }, h: { x: "" }, i: [] }, { g: { a: "A" } }],
    ["text", {}],
  ])("read %j as %j", (value, out) => expect(sanitizeNames(value)).toEqual(out));
});

describe("sync adapters", () => {
  it("a remote value is sanitised and stored without a change notice; remove deletes only storage", () => {
    favoriteSourcesSyncAdapter.set({ g: ["a", 2] });
    sourceNamesSyncAdapter.set({ g: { a: "Alpha" }, h: "bad" });
    expect(favoriteSourcesSyncAdapter.get()).toEqual({ g: ["a"] });
    expect(stored(SOURCE_NAMES_KEY)).toEqual({ g: { a: "Alpha" } });
    expect(notified).toEqual([]);
    sourceNamesSyncAdapter.remove?.();
    expect(localStorage.getItem(SOURCE_NAMES_KEY)).toBeNull();
    expect(customSourceName("g", "a")).toBe("Alpha");
  });

  it("a storage failure on write keeps the change in memory", () => {
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    toggleFavoriteSource("g", "a");
    spy.mockRestore();
    expect(favoriteSourcesForGame("g")).toEqual(["a"]);
  });
});
