import { describe, expect, it } from "vitest";
import { searchFallbackCatalog } from "./fallbackCatalog";
import {
  buildVisualOverride,
  foldDuplicates,
  gameSlug,
  mergeInstallPaths,
  mergeProcessBindings,
  normalizeBindingName,
  pruneUndetected,
  readLibraryDocument,
  settleInstalled,
  settleRunning,
  steamSlug,
  upsertEntry,
  withCatalogMetadata,
  type GameLibraryEntry,
  type ProcessBinding,
} from "./library";

const entry = (id: string, fields: Partial<GameLibraryEntry> = {}): GameLibraryEntry => ({
  id,
  igdbId: null,
  slug: id,
  displayName: id,
  source: "manual",
  supportStatus: "universal",
  libraryStatus: "added",
  processBindings: [],
  installPaths: [],
  launchTarget: null,
  addedAt: 100,
  updatedAt: 100,
  ...fields,
});
const steam = (appId: number) => ({ kind: "steam_uri" as const, steamAppId: appId, uri: `steam://rungameid/${appId}` });
const path = (p: string, source: string, exists = true) => ({ path: p, source, existsLastChecked: exists, checkedAt: 1 });
const binding = (name: string, fields: Partial<ProcessBinding> = {}): ProcessBinding => ({
  executableName: name,
  normalizedName: normalizeBindingName(name),
  source: "user_confirmed",
  confidence: 0.94,
  createdAt: 1,
  ...fields,
});

describe("names", () => {
  it.each([
    ["Baldur's Gate 3", "baldurs-gate-3"],
    ["The Witcher 3: Wild Hunt", "the-witcher-3-wild-hunt"],
    ["  Pokémon  Légendes ", "pokemon-legendes"],
    ["Half-Life -- 2", "half-life-2"],
    ["ＦＦ ＸＩＶ", "ff-xiv"],
    ["!!!", ""],
  ])("gameSlug(%j) is %j", (name, slug) => {
    expect(gameSlug(name)).toBe(slug);
  });

  it("the Steam slug keeps dashes and drops accented letters", () => {
    expect(steamSlug("Half-Life -- 2")).toBe("half-life----2");
    expect(steamSlug("Pokémon Go")).toBe("pokmon-go");
  });

  it.each([
    ["Game_Client-x64.exe", "game client x64"],
    ["ELDENRING.EXE", "eldenring"],
    ["my.game  .exe", "my game"],
    ["plain", "plain"],
  ])("normalizeBindingName(%j) is %j", (name, normalized) => {
    expect(normalizeBindingName(name)).toBe(normalized);
  });
});

describe("merging bindings and install paths", () => {
  it("a binding with the same normalised name or the same path (any case) replaces in place, keeping its creation time", () => {
    const merged = mergeProcessBindings(
      [binding("Game.exe", { createdAt: 5 }), binding("tool.exe", { executablePath: "C:\\Tool\\T.exe", createdAt: 6 })],
      [
        binding("GAME.exe", { source: "manual_exe", createdAt: 50 }),
        binding("other.exe", { executablePath: "c:\\tool\\t.exe", createdAt: 60 }),
        binding("new.exe", { createdAt: 70 }),
      ],
    );
    expect(merged.map((b) => [b.executableName, b.source, b.createdAt])).toEqual([
      ["GAME.exe", "manual_exe", 5],
      ["other.exe", "user_confirmed", 6],
      ["new.exe", "user_confirmed", 70],
    ]);
  });

  it("an install path equal ignoring case replaces the old one whole", () => {
    const merged = mergeInstallPaths([path("C:\\Games\\A", "known_path")], [path("c:\\games\\a", "user_selected"), path("D:\\B", "known_path")]);
    expect(merged).toEqual([path("c:\\games\\a", "user_selected"), path("D:\\B", "known_path")]);
  });
});

describe("upsertEntry", () => {
  it("a new game without slug is keyed by its name's slug and starts added, from the catalogue", () => {
    const { entries, entry: e } = upsertEntry([], { displayName: "Baldur's Gate 3", igdbId: 119171 }, 7);
    expect(entries).toHaveLength(1);
    expect(e).toMatchObject({ id: "baldurs-gate-3", slug: "baldurs-gate-3", igdbId: 119171, source: "igdb", libraryStatus: "added", addedAt: 7 });
    expect(e.launchTarget).toBeNull();
  });

  it("a new game with a launch target is launchable", () => {
    const { entry: e } = upsertEntry([], { displayName: "Dota 2", source: "manual", launchTarget: steam(570), steamAppId: 570 }, 7);
    expect(e.libraryStatus).toBe("launchable");
    expect(e.source).toBe("manual");
  });

  const existing = [
    entry("a", { igdbId: 10, displayName: "A" }),
    entry("b", { launchTarget: steam(570) }),
    entry("c"),
    entry("d-id", { slug: "d-slug" }),
  ];
  it.each([
    ["the same catalogue id", { displayName: "X", igdbId: 10, igdbSlug: "zzz" }, "a"],
    ["the same Steam app", { displayName: "X", steamAppId: 570, igdbSlug: "zzz" }, "b"],
    ["the key as id", { displayName: "X", igdbSlug: "c" }, "c"],
    ["the key as slug", { displayName: "X", igdbSlug: "d-slug" }, "d-id"],
    ["the catalogue id before the key", { displayName: "X", igdbId: 10, igdbSlug: "c" }, "a"],
  ])("finds the existing entry by %s", (_n, input, id) => {
    const { entries, entry: e } = upsertEntry(existing, input, 9);
    expect(entries).toHaveLength(existing.length);
    expect(e.id).toBe(id);
    expect(entries.findIndex((x) => x.id === id)).toBe(existing.findIndex((x) => x.id === id));
  });

  it("an update replaces the name and given fields, merges lists, and keeps source, status, id and slug", () => {
    const old = entry("g", {
      source: "igdb",
      libraryStatus: "running",
      coverImageId: "old-cover",
      summary: "kept",
      processBindings: [binding("g.exe")],
      installPaths: [path("C:\\G", "steam_manifest")],
    });
    const { entry: e } = upsertEntry(
      [old],
      {
        displayName: "G Renamed",
        igdbSlug: "g",
        source: "manual",
        coverImageId: "new-cover",
        launchTarget: steam(1),
        installPaths: [path("D:\\G", "known_path")],
        processBindings: [],
      },
      9,
    );
    expect(e).toMatchObject({ id: "g", slug: "g", displayName: "G Renamed", source: "igdb", libraryStatus: "running", coverImageId: "new-cover", summary: "kept" });
    expect(e.launchTarget).toEqual(steam(1));
    expect(e.installPaths.map((p) => p.path)).toEqual(["C:\\G", "D:\\G"]);
    expect(e.processBindings).toHaveLength(1);
    expect(e.updatedAt).toBe(9);
  });
});

describe("foldDuplicates", () => {
  it("two entries with one catalogue id: the earlier one's id, the later one's cover, running when either was", () => {
    const { entries, folded } = foldDuplicates(
      [
        entry("elden-ring", { igdbId: 119133, addedAt: 10, libraryStatus: "added" }),
        entry("eldenring", { igdbId: 119133, addedAt: 20, coverImageId: "co4jni", libraryStatus: "running", lastSeenRunningAt: 500 }),
      ],
      1000,
    );
    expect(folded).toBe(true);
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({ id: "elden-ring", coverImageId: "co4jni", libraryStatus: "running", addedAt: 10, lastSeenRunningAt: 500, updatedAt: 1000 });
  });

  it("A and B share a Steam app and B and C an id: all three fold, at the first one's place", () => {
    const { entries } = foldDuplicates(
      [
        entry("x"),
        entry("a", { launchTarget: steam(570), addedAt: 30 }),
        entry("b", { launchTarget: steam(570), addedAt: 20, favorite: true }),
        entry("y"),
        entry("b", { addedAt: 40, hidden: true, installPaths: [path("C:\\Dota", "steam_manifest")] }),
      ],
      1,
    );
    expect(entries.map((e) => e.id)).toEqual(["x", "b", "y"]);
    expect(entries[1]).toMatchObject({ favorite: true, hidden: true, addedAt: 20, launchTarget: steam(570) });
    expect(entries[1]!.installPaths).toHaveLength(1);
  });

  it("the base is the one with a catalogue id even when younger; fields it lacks come from the others in order", () => {
    const { entries } = foldDuplicates(
      [
        entry("g", { addedAt: 1, summary: "first", visualOverrides: { icon: { url: "i1" } } }),
        entry("g", { addedAt: 5, igdbId: 3, displayName: "Base", visualOverrides: { cover: { url: "c2" } } }),
        entry("g", { addedAt: 3, summary: "third", launchTarget: { kind: "url", url: "steam://run/3" } }),
      ],
      1,
    );
    expect(entries).toEqual([
      expect.objectContaining({
        displayName: "Base",
        igdbId: 3,
        summary: "first",
        addedAt: 1,
        launchTarget: { kind: "url", url: "steam://run/3" },
        visualOverrides: { icon: { url: "i1" }, cover: { url: "c2" } },
      }),
    ]);
    expect("favorite" in entries[0]!).toBe(false);
  });

  it("status rises only to a strictly higher rank", () => {
    const { entries } = foldDuplicates([entry("g", { libraryStatus: "launchable" }), entry("g", { libraryStatus: "installed", addedAt: 200 })], 1);
    expect(entries[0]!.libraryStatus).toBe("launchable");
  });

  it("nothing to fold leaves the list as it is", () => {
    const list = [entry("a", { igdbId: 1 }), entry("b", { igdbId: 2 })];
    expect(foldDuplicates(list, 1)).toEqual({ entries: list, folded: false });
  });
});

describe("status settling", () => {
  it("running entries not seen become installed with a target or path, else added", () => {
    const { entries, changed } = settleRunning(
      [
        entry("a", { libraryStatus: "running", launchTarget: steam(1) }),
        entry("b", { libraryStatus: "running" }),
        entry("c", { libraryStatus: "running" }),
        entry("d", { libraryStatus: "launchable" }),
      ],
      new Set(["c"]),
      5,
    );
    expect(changed).toBe(true);
    expect(entries.map((e) => e.libraryStatus)).toEqual(["installed", "added", "running", "launchable"]);
  });

  it("installed entries not seen become added, unless a URL target or a chosen folder that existed", () => {
    const { entries } = settleInstalled(
      [
        entry("a", { libraryStatus: "installed" }),
        entry("b", { libraryStatus: "launchable", launchTarget: { kind: "url", url: "steam://run/1" } }),
        entry("c", { libraryStatus: "installed", installPaths: [path("C:\\C", "user_selected")] }),
        entry("d", { libraryStatus: "installed", installPaths: [path("C:\\D", "user_selected", false)] }),
        entry("e", { libraryStatus: "launchable" }),
      ],
      new Set(["e"]),
      5,
    );
    expect(entries.map((e) => e.libraryStatus)).toEqual(["added", "launchable", "installed", "added", "launchable"]);
  });
});

describe("pruneUndetected", () => {
  const cases: Array<[string, GameLibraryEntry, boolean]> = [
    ["a Steam entry no longer found", entry("s", { launchTarget: steam(9) }), false],
    ["a known-path entry no longer found", entry("k", { installPaths: [path("C:\\K", "known_path")] }), false],
    ["a running-process entry", entry("r", { installPaths: [path("C:\\R", "running_process")] }), false],
    ["a detected one", entry("seen", { launchTarget: steam(9) }), true],
    ["one a session uses", entry("used", { launchTarget: steam(9) }), true],
    ["a favourite", entry("f", { launchTarget: steam(9), favorite: true }), true],
    ["a hidden one", entry("h", { launchTarget: steam(9), hidden: true }), true],
    ["one with a URL target", entry("u", { launchTarget: { kind: "url", url: "steam://run/2" } }), true],
    ["one with a chosen folder that existed", entry("p", { installPaths: [path("C:\\P", "user_selected"), path("C:\\P2", "known_path")] }), true],
    ["one the user added from the catalogue, matched to a Steam game", entry("cat", { source: "igdb", igdbId: 5, catalogAdded: true, launchTarget: steam(9) }), true],
    ["a Steam entry the catalogue filled in", entry("enriched", { source: "igdb", igdbId: 5, coverImageId: "c", launchTarget: steam(9) }), false],
    ["one with a custom visual", entry("v", { launchTarget: steam(9), visualOverrides: { cover: { url: "kavo-custom", source: "custom" } } }), true],
    ["one with an executable the user bound", entry("b", { installPaths: [path("C:\\B", "known_path")], processBindings: [binding("b.exe")] }), true],
    ["one no detection made", entry("m"), true],
  ];
  it.each(cases)("%s: kept %s", (_n, e, kept) => {
    const { entries, removed } = pruneUndetected([e], new Set(["seen"]), new Set(["used"]));
    expect(entries.length === 1).toBe(kept);
    expect(removed).toEqual(kept ? [] : [e.id]);
  });
});

describe("catalogue metadata and overrides", () => {
  const item = {
    igdbId: 72,
    slug: " portal-2 ",
    name: "Portal 2",
    cover: { imageId: "co1", url: "https://img/co1.jpg" },
    artworks: [
      { imageId: "logo1", artworkType: { name: "Logo", slug: "x" } },
      { imageId: "key", artworkType: { name: "Key art", slug: "key-art" } },
    ],
    screenshots: [{ imageId: "s1" }, { imageId: "s2" }],
    genres: ["Puzzle"],
  };

  it("applies the item, taking the first artwork that is not a logo and the first screenshot; id and name stay", () => {
    const next = withCatalogMetadata(entry("p2", { displayName: "My Portal" }), item, 9)!;
    expect(next).toMatchObject({
      id: "p2",
      displayName: "My Portal",
      igdbId: 72,
      slug: "portal-2",
      source: "igdb",
      coverImageId: "co1",
      coverUrl: "https://img/co1.jpg",
      artworkImageId: "key",
      screenshotImageId: "s1",
      genres: ["Puzzle"],
    });
  });

  it.each([
    ["a zero id", { ...item, igdbId: 0 }],
    ["a fractional id", { ...item, igdbId: 1.5 }],
    ["a blank slug", { ...item, slug: "  " }],
  ])("changes nothing with %s", (_n, bad) => {
    expect(withCatalogMetadata(entry("p2"), bad, 9)).toBeNull();
  });

  it("an override holds only the fields given with the right types; no image means none", () => {
    expect(buildVisualOverride({ imageId: " id ", url: "", width: "7", height: 9, animated: "yes", alphaChannel: false, source: "", label: "Key" })).toEqual({
      imageId: "id",
      height: 9,
      alphaChannel: false,
      label: "Key",
    });
    expect(buildVisualOverride({ imageId: " ", url: " " })).toBeNull();
  });
});

describe("readLibraryDocument", () => {
  it.each([
    ["version 2", { version: 2, entries: [] }],
    ["entries that are not a list", { version: 1, entries: {} }],
    ["text", "library"],
  ])("refuses %s", (_n, v) => {
    expect(readLibraryDocument(v)).toBeNull();
  });

  it("reads entries field by field and drops those without an id", () => {
    const doc = readLibraryDocument({
      version: 1,
      entries: [
        { id: "a", displayName: "A", libraryStatus: "bogus", launchTarget: { kind: "executable", path: "" }, favorite: "yes", processBindings: [{ executableName: "A.exe" }] },
        { displayName: "no id" },
        { id: "b", launchTarget: { kind: "steam_uri", steamAppId: 5 } },
      ],
    })!;
    expect(doc.entries.map((e) => e.id)).toEqual(["a", "b"]);
    expect(doc.entries[0]).toMatchObject({ libraryStatus: "added", launchTarget: null, processBindings: [{ normalizedName: "a", confidence: 0.94 }] });
    expect("favorite" in doc.entries[0]!).toBe(false);
    expect(doc.entries[1]!.launchTarget).toEqual(steam(5));
  });
});

describe("searchFallbackCatalog", () => {
  it.each([
    ["p", 10, []],
    [" ", 10, []],
    ["path", 10, ["Path of Exile", "Path of Exile 2"]],
    ["PATH", 1, ["Path of Exile"]],
    ["counter-strike", 10, ["Counter-Strike 2"]],
    ["witcher-3", 10, ["The Witcher 3: Wild Hunt"]],
  ])("%j (limit %i) finds %j", (query, limit, names) => {
    expect(searchFallbackCatalog(query, limit).map((i) => i.displayName)).toEqual(names);
  });
});
