import { describe, expect, it } from "vitest";
import {
  dedupeUserSources,
  isHttpsUrl,
  isSourceSaved,
  normalizeSourceUrl,
  orderSourcesByFavorites,
  shortSourcePath,
  sourceAddErrorText,
  sourceHostLabel,
  sourceTitleForSave,
  sourceUrlSet,
  toSourceRows,
  truncateSourceName,
} from "./sourceRows";

describe("normalizeSourceUrl", () => {
  it.each([
    ["https://www.Example.com/Guide/", "example.com/Guide"],
    ["example.com/guide", "example.com/guide"],
    ["http://example.com/", "example.com"],
    ["https://example.com/a?b=1", "example.com/a?b=1"],
    ["  https://example.com/a/  ", "example.com/a"],
    ["https://example.com/a//", "example.com/a/"],
    ["not a url at all", "not a url at all"],
    ["   ", ""],
    [42, ""],
  ])("%j → %j", (input, key) => expect(normalizeSourceUrl(input)).toBe(key));
});

describe("dedupeUserSources", () => {
  it("merges URLs that differ by www, scheme and a trailing slash into the first row with both ids", () => {
    const rows = dedupeUserSources([
      { id: "a", url: "https://www.fextralife.com/builds/", title: "Builds" },
      "not an object",
      { id: "b", url: "fextralife.com/builds" },
      { id: "c", url: "https://other.example/x", origin: "used_page" },
    ]);
    expect(rows.map((r) => [r.id, r.ids, r.host, r.name, r.origin])).toEqual([
      ["a", ["a", "b"], "fextralife.com/builds", "Builds", "manual"],
      ["c", ["c"], "other.example/x", "other.example/x", "used_page"],
    ]);
  });

  it("does not use a title that only repeats the host, and falls back to the item's host and id", () => {
    const rows = dedupeUserSources([
      { id: "a", url: "::::", host: "Wiki.Example", title: "wiki.example" },
      { id: "b", url: "" },
      { id: "c", url: "" },
    ]);
    expect(rows.map((r) => [r.id, r.ids, r.host, r.name])).toEqual([
      ["a", ["a"], "Wiki.Example", "Wiki.Example"],
      ["b", ["b"], "", "b"],
      ["c", ["c"], "", "c"],
    ]);
  });

  it("truncates long names to 63 characters and an ellipsis", () => {
    const [row] = dedupeUserSources([{ id: "a", url: "https://x.example", title: "t".repeat(80) }]);
    expect(row!.name).toBe("t".repeat(63) + "…");
    expect(truncateSourceName("t".repeat(64))).toBe("t".repeat(64));
  });
});

describe("curated rows", () => {
  it("default the type to community but take the accent from the resource's own type", () => {
    const rows = toSourceRows(
      [
        { id: "1", url: "https://a.example/x", title: "A" },
        { id: "2", url: "http://b.example", title: "B", sourceType: "forum", trustScore: 0.9 },
      ],
      50,
    );
    expect(rows.map((r) => [r.host, r.sourceType, r.accent, r.trustScore, r.priorityValue])).toEqual([
      ["a.example/x", "community", "#8a7bff", 0.5, 51],
      ["b.example", "forum", "#f0a04b", 0.9, 52],
    ]);
    expect(orderSourcesByFavorites(rows, ["2"]).map((r) => r.id)).toEqual(["2", "1"]);
  });

  it.each([
    ["www.wiki.example/", "wiki.example"],
    ["https://www.wiki.example/boss", "wiki.example/boss"],
    ["", ""],
    ["http://[bad", "http://[bad"],
  ])("host label of %j is %j", (host, label) => expect(sourceHostLabel(host)).toBe(label));
});

describe("saving a page", () => {
  it.each([
    ["Malenia guide", "Malenia guide"],
    ["  ", undefined],
    ["WIKI.example/boss/", undefined],
    ["wiki.example", undefined],
    ["https://www.wiki.example/boss", undefined],
    ["Wiki", undefined],
  ])("title %j is kept as %j", (title, kept) =>
    expect(sourceTitleForSave(title, "https://www.wiki.example/boss", ["wiki", "", 3])).toBe(kept),
  );

  it("knows saved pages by their key", () => {
    const saved = sourceUrlSet([{ url: "https://www.a.example/p/" }, { url: "" }, null]);
    expect([...saved]).toEqual(["a.example/p"]);
    expect(isSourceSaved(saved, "a.example/p")).toBe(true);
    expect(isSourceSaved(saved, "")).toBe(false);
  });

  it.each([
    ["https://a.example", true],
    ["  https://a.example  ", true],
    ["http://a.example", false],
    ["a.example", false],
    ["", false],
  ])("%j is https: %j", (url, https) => expect(isHttpsUrl(url)).toBe(https));
});

describe("add-source messages", () => {
  it.each([
    ["invalid_url", "scheme_not_https", undefined, "Not added - only https links."],
    ["invalid_url", "something_else", undefined, "Not added - Kavo cannot use this link."],
    ["source_limit_reached", null, 20, "You have 20 sources for this game. Remove one first."],
    ["source_limit_reached", null, undefined, "You have 0 sources for this game. Remove one first."],
    ["rate_limited", null, undefined, "Too many additions in a row. Try again in a minute."],
    ["unauthorized", null, undefined, "Sign in to add your own sources."],
    ["game_not_found", null, undefined, "Kavo does not know this game yet."],
    ["conflict_retry", null, undefined, "Could not add the source. Try again."],
  ])("%s (%s, %s)", (failure, reason, limit, text) => expect(sourceAddErrorText(failure, reason, limit)).toBe(text));

  it("takes a URL rejection's text from the browser's reason table", () => {
    expect(sourceAddErrorText("invalid_url", "private_host")).toBe("Not added - Private or local address.");
  });
});

describe("chip paths", () => {
  it.each([
    ["https://a.example/ab?x=1", "/ab?x=1"],
    ["https://a.example/abcdefghij?x=1", "/abcdefghij"],
    ["https://a.example/", ""],
    ["https://a.example/" + "p".repeat(40), "/" + "p".repeat(27) + "…"],
    ["nope", ""],
  ])("%j → %j", (url, path) => expect(shortSourcePath(url)).toBe(path));
});
