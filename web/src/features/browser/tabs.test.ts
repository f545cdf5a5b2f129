import { describe, expect, it } from "vitest";
import {
  closeTab,
  duplicateTab,
  makeBlankTab,
  makeSourceTab,
  navigateTab,
  normalizeTabStore,
  tabIdSlug,
  tabTitleText,
  upsertTab,
  withOpenResult,
} from "./tabs";
import type { BrowserTab } from "./types";

const tab = (id: string, extra: Partial<BrowserTab> = {}): BrowserTab => ({
  ...makeSourceTab({ id, url: `https://e.example.org/${id}`, name: id }, {}, 1),
  ...extra,
});

describe("tab records", () => {
  it.each([
    ["Boss Guide: Part 2!", "boss-guide-part-2"],
    ["--", "source"],
    ["x".repeat(80), "x".repeat(56)],
  ])("slug of %s", (text, slug) => expect(tabIdSlug(text)).toBe(slug));

  it("a source tab is a preview with its history; without a public URL it is blocked", () => {
    const t = makeSourceTab({ id: "S 1", url: "https://wiki.example.org/p", name: "Wiki", type: "curated", color: "#fff" }, {}, 9);
    expect(t).toMatchObject({ id: "s-1", title: "Wiki", host: "wiki.example.org", path: "/p", status: "preview", tone: "Ready", history: ["https://wiki.example.org/p"], historyIndex: 0, sourceType: "curated", color: "#fff", createdAt: 9 });
    const b = makeSourceTab({ url: "kavo://x", host: "notes" });
    expect(b).toMatchObject({ status: "blocked", tone: "No public URL", host: "notes", history: [], historyIndex: -1 });
    expect(b.url).toBeUndefined();
  });

  it("titles: no_usable_host gets the link fallback", () => {
    expect(tabTitleText("no_usable_host")).toBe("Link");
    expect(tabTitleText(undefined)).toBe("");
    expect(tabTitleText("Wiki")).toBe("Wiki");
  });
});

describe("closing and duplicating", () => {
  it("closing the only tab leaves one new blank tab, active", () => {
    const r = closeTab([tab("a")], "a");
    expect(r.tabs).toHaveLength(1);
    expect(r.tabs[0]).toMatchObject({ status: "idle", title: "New tab" });
    expect(r.activeId).toBe(r.tabs[0]!.id);
  });
  it("closing the second of three makes the former third active; the last makes the one before", () => {
    expect(closeTab([tab("a"), tab("b"), tab("c")], "b").activeId).toBe("c");
    expect(closeTab([tab("a"), tab("b"), tab("c")], "c").activeId).toBe("b");
    expect(closeTab([tab("a"), tab("b")], "zzz")).toMatchObject({ activeId: "a" });
  });
  it("a copy goes right after its tab with its own history; blocked tabs are not copied", () => {
    const tabs = [tab("a"), tab("b")];
    const r = duplicateTab(tabs, "a", 36)!;
    expect(r.tabs.map((t) => t.id.replace(/-\d+$/, ""))).toEqual(["a", "a--dup-10", "b"]);
    expect(r.activeId).toBe(r.tabs[1]!.id);
    expect(r.tabs[1]!.history).not.toBe(tabs[0]!.history);
    expect(duplicateTab([tab("x", { status: "blocked" })], "x")).toBeUndefined();
  });
});

describe("navigateTab", () => {
  const start = tab("a", { history: ["https://e.example.org/1", "https://e.example.org/2", "https://e.example.org/3"], historyIndex: 1, fallbackReason: "old" });
  it("a bare domain with a path opens the https address and cuts the forward history", () => {
    const t = navigateTab(start, "docs.example.com/guide");
    expect(t).toMatchObject({ url: "https://docs.example.com/guide", host: "docs.example.com", path: "/guide", title: "docs.example.com", status: "opening", tone: "Loading", historyIndex: 2 });
    expect(t.history).toEqual(["https://e.example.org/1", "https://e.example.org/2", "https://docs.example.com/guide"]);
    expect(t.fallbackReason).toBeUndefined();
  });
  it("keeps the last 32 history entries", () => {
    const long = tab("l", { history: Array.from({ length: 32 }, (_, i) => `https://e.example.org/${i}`), historyIndex: 31 });
    const t = navigateTab(long, "https://e.example.org/new");
    expect(t.history).toHaveLength(32);
    expect(t.history[0]).toBe("https://e.example.org/1");
    expect(t.historyIndex).toBe(31);
  });
  it.each<[string, Partial<BrowserTab>]>([
    ["kavo://settings", { title: "Internal resource", host: "kavo://", path: "settings", status: "blocked", tone: "Internal resource", fallbackReason: "Internal Kavo or system resource" }],
    ["ftp://x.org", { title: "Blocked address", host: "", path: "ftp://x.org", url: "ftp://x.org", status: "blocked", tone: "Blocked", fallbackReason: "Unsupported URL scheme" }],
  ])("%s", (text, expected) => expect(navigateTab(start, text)).toMatchObject(expected));
  it("a blank text leaves the tab", () => expect(navigateTab(start, "  ")).toBe(start));
});

describe("placing tabs and results", () => {
  it("a thirteenth tab drops the oldest", () => {
    let entry = { tabs: Array.from({ length: 12 }, (_, i) => tab(`t${i}`)), activeId: "t0" };
    entry = upsertTab(entry, tab("t12"));
    expect(entry.tabs).toHaveLength(12);
    expect(entry.tabs[0]!.id).toBe("t1");
    expect(entry.activeId).toBe("t12");
  });
  it("a new tab takes a blank active tab's place and id; a known id merges", () => {
    const blank = makeBlankTab({}, 5);
    const placed = upsertTab({ tabs: [tab("a"), blank], activeId: blank.id }, tab("n"));
    expect(placed.tabs.map((t) => t.id)).toEqual(["a", blank.id]);
    expect(placed.tabs[1]).toMatchObject({ url: "https://e.example.org/n", createdAt: 5 });
    const merged = upsertTab({ tabs: [tab("a", { createdAt: 1 }), tab("b")], activeId: "b" }, tab("a", { title: "new", createdAt: 99 }));
    expect(merged).toMatchObject({ activeId: "a" });
    expect(merged.tabs[0]).toMatchObject({ title: "new", createdAt: 1 });
  });
  it("an open result after the tab was navigated elsewhere is not applied", () => {
    const t = tab("a");
    expect(withOpenResult(t, { mode: "embedded" }, "https://e.example.org/other")).toBeUndefined();
    expect(withOpenResult(t, { mode: "embedded" }, t.url)).toMatchObject({ status: "embedded", tone: "App webview" });
    expect(withOpenResult({ ...t, status: "blocked", fallbackReason: "r" }, { mode: "blocked", reason: "r" })).toBeUndefined();
    const b = withOpenResult({ ...t, fallbackReason: "old" }, { mode: "blocked", reason: "new" })!;
    expect(b).toMatchObject({ status: "blocked", tone: "Blocked", fallbackReason: "new" });
  });
  it("a stored session with 20 tabs loads with the last 12; unknown sessions and bad tabs are dropped", () => {
    const tabs = Array.from({ length: 20 }, (_, i) => tab(`t${i}`));
    const store = normalizeTabStore(
      { s1: { tabs: [...tabs, { id: 3 }], activeId: "t2" }, gone: { tabs: [tab("x")], activeId: "x" } },
      new Set(["s1"]),
    );
    expect(Object.keys(store)).toEqual(["s1"]);
    expect(store.s1!.tabs.map((t) => t.id)).toEqual(tabs.slice(8).map((t) => t.id));
    expect(store.s1!.activeId).toBe("t19");
  });
});
