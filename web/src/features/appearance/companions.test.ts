// The companion catalogue, each agent's companion and overlay size, the files an
// import accepts and what the overlay is told.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import {
  addCompanion,
  AGENT_COMPANION_PREFS_KEY,
  AGENT_VISUAL_PREFS_KEY,
  agentCompanionId,
  agentOverlaySize,
  announceOverlayCompanion,
  announceOverlaySize,
  clampOverlaySize,
  companionCatalog,
  nextImportedCompanionId,
  OVERLAY_COMPANION_EVENT,
  OVERLAY_SIZE_EVENT,
  overlayCompanionNotice,
  readAgentCompanionPrefs,
  readAgentVisualPrefs,
  removeCompanion,
  resetAgentOverlaySize,
  resetCompanionCatalog,
  setAgentCompanion,
  setAgentOverlaySize,
  shownCompanionId,
  updateCompanion,
} from "./companions.store";
import { characterKindOfFile, checkCompanionFile, COMPANION_FILE_MAX_BYTES, imageKindOfFile } from "./companionFiles";

const sync = vi.hoisted(() => ({ notified: [] as string[], adapters: new Map<string, { get(): unknown; set(v: unknown): void; remove?(): void }>() }));
vi.mock("../sync/clientState.store", () => ({
  notifyLocalChange: (key: string) => void sync.notified.push(key),
  registerSyncedKey: (key: string, adapter: never) => void sync.adapters.set(key, adapter),
}));

let fake: FakeShell;
const stored = (key: string) => JSON.parse(fake.storage.getItem(key) ?? "null");
const IMAGE = { kind: "png" as const, ref: "data:image/png;base64,iVBORw0KGgo=" };

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  sync.notified.length = 0;
  resetCompanionCatalog();
  sync.adapters.get(AGENT_COMPANION_PREFS_KEY)!.set(null);
  sync.adapters.get(AGENT_VISUAL_PREFS_KEY)!.set(null);
});
afterEach(() => fake.uninstall());

describe("catalogue", () => {
  it("starts with the two built-in entries, which cannot be removed", () => {
    expect(companionCatalog().map((c) => [c.id, c.kind])).toEqual([
      ["check-zone", "tool"],
      ["orb", "orb"],
    ]);
    expect(removeCompanion("orb")).toBeUndefined();
    expect(companionCatalog()).toHaveLength(2);
  });

  it("adds, edits and removes imports", () => {
    addCompanion({ id: "imported-a", name: "Fox", kind: "imported-images", overlayVisuals: { idle: IMAGE } });
    addCompanion({ id: "imported-a", name: "Other", kind: "imported-images" });
    updateCompanion("imported-a", { name: "Red fox" });
    updateCompanion("imported-missing", { name: "x" });
    expect(companionCatalog().map((c) => c.name)).toEqual([expect.any(String), expect.any(String), "Red fox"]);
    expect(removeCompanion("imported-a")?.name).toBe("Red fox");
    expect(companionCatalog()).toHaveLength(2);
  });

  it("gives imports random ids, so a stored id from an earlier page shows the orb", () => {
    const a = nextImportedCompanionId();
    const b = nextImportedCompanionId();
    expect(a).toMatch(/^imported-[0-9a-f-]{36}$/);
    expect(a).not.toBe(b);
    // An agent chose an import of an earlier page: it is not in this page's catalogue.
    setAgentCompanion("agent-1", "imported-1");
    addCompanion({ id: nextImportedCompanionId(), name: "New", kind: "imported-images", overlayVisuals: { idle: IMAGE } });
    expect(agentCompanionId("agent-1")).toBe("imported-1");
    expect(shownCompanionId("agent-1")).toBe("orb");
    expect(overlayCompanionNotice("agent-1", "imported-1")).toEqual({
      agentId: "agent-1",
      companionId: "imported-1",
      kind: "orb",
      overlayVisuals: null,
      characterVisual: null,
    });
  });
});

describe("per-agent preferences", () => {
  it("stores each agent's companion and notifies the sync", () => {
    expect(agentCompanionId("agent-1")).toBe("orb");
    setAgentCompanion("agent-1", "check-zone");
    setAgentCompanion("agent-2", "orb");
    expect(stored(AGENT_COMPANION_PREFS_KEY)).toEqual({ companions: { "agent-1": "check-zone", "agent-2": "orb" }, schema_version: 1 });
    expect(shownCompanionId("agent-1")).toBe("check-zone");
    expect(sync.notified).toEqual([AGENT_COMPANION_PREFS_KEY, AGENT_COMPANION_PREFS_KEY]);
  });

  it.each<[unknown, number]>([
    [500, 320],
    [10, 24],
    [60.4, 60],
    [Number.NaN, 56],
    [Infinity, 56],
    ["96", 56],
  ])("clamps %j to %i", (size, want) => {
    expect(clampOverlaySize(size)).toBe(want);
  });

  it("stores clamped sizes, resets one and tells the sync", () => {
    expect(agentOverlaySize("agent-1")).toBe(56);
    expect(setAgentOverlaySize("agent-1", 500)).toBe(320);
    setAgentOverlaySize("agent-2", 96);
    expect(stored(AGENT_VISUAL_PREFS_KEY)).toEqual({ sizes: { "agent-1": 320, "agent-2": 96 }, schema_version: 1 });
    resetAgentOverlaySize("agent-1");
    expect(agentOverlaySize("agent-1")).toBe(56);
    expect(stored(AGENT_VISUAL_PREFS_KEY)).toEqual({ sizes: { "agent-2": 96 }, schema_version: 1 });
    expect(sync.notified).toEqual([AGENT_VISUAL_PREFS_KEY, AGENT_VISUAL_PREFS_KEY, AGENT_VISUAL_PREFS_KEY]);
  });

  it("reads only the values it can use", () => {
    expect(readAgentCompanionPrefs({ companions: { a: "orb", b: "", c: 3 } })).toEqual({ companions: { a: "orb" }, schema_version: 1 });
    expect(readAgentCompanionPrefs([])).toEqual({ companions: {}, schema_version: 1 });
    expect(readAgentVisualPrefs({ sizes: { a: 1000, b: "40", c: null, d: 30 } })).toEqual({ sizes: { a: 320, d: 30 }, schema_version: 1 });
    expect(readAgentVisualPrefs("x")).toEqual({ sizes: {}, schema_version: 1 });
  });

  it("takes a remote document without notifying, and removes only the key", () => {
    sync.adapters.get(AGENT_VISUAL_PREFS_KEY)!.set({ sizes: { "agent-9": 12 } });
    expect(agentOverlaySize("agent-9")).toBe(24);
    expect(stored(AGENT_VISUAL_PREFS_KEY)).toEqual({ sizes: { "agent-9": 24 }, schema_version: 1 });
    expect(sync.notified).toEqual([]);
    sync.adapters.get(AGENT_VISUAL_PREFS_KEY)!.remove!();
    expect(fake.storage.getItem(AGENT_VISUAL_PREFS_KEY)).toBeNull();
    expect(agentOverlaySize("agent-9")).toBe(24);
  });
});

describe("overlay notices", () => {
  it("announces sizes and companions to every window", async () => {
    const heard: Array<[string, unknown]> = [];
    for (const event of [OVERLAY_SIZE_EVENT, OVERLAY_COMPANION_EVENT])
      await fake.bridge("popup").listen(event, (e) => void heard.push([event, e.payload]));
    addCompanion({ id: "imported-x", name: "Fox", kind: "imported-images", overlayVisuals: { muted: IMAGE } });
    announceOverlaySize("agent-1", 96);
    announceOverlayCompanion("agent-1", "imported-x");
    await vi.waitFor(() => expect(heard).toHaveLength(2));
    expect(heard).toEqual([
      [OVERLAY_SIZE_EVENT, { agentId: "agent-1", size: 96 }],
      [
        OVERLAY_COMPANION_EVENT,
        { agentId: "agent-1", companionId: "imported-x", kind: "imported-images", overlayVisuals: { muted: IMAGE }, characterVisual: null },
      ],
    ]);
  });
});

describe("companion files", () => {
  it.each([
    [{ name: "a.PNG", type: "" }, "png"],
    [{ name: "a", type: "image/webp" }, "webp"],
    [{ name: "a.gif", type: "application/octet-stream" }, "gif"],
    [{ name: "a.jpg", type: "image/jpeg" }, null],
  ])("image %o is %s", (file, kind) => {
    expect(imageKindOfFile(file)).toBe(kind);
  });

  it.each([
    [{ name: "hero.riv", type: "" }, "rive"],
    [{ name: "hero.lottie", type: "" }, "lottie"],
    [{ name: "hero.json", type: "" }, "lottie"],
    [{ name: "hero", type: "text/json" }, "lottie"],
    [{ name: "hero.txt", type: "text/plain" }, null],
  ])("character %o is %s", (file, kind) => {
    expect(characterKindOfFile(file)).toBe(kind);
  });

  it("refuses a file too large to travel to the overlay", () => {
    const file = (size: number) => ({ name: "a.png", type: "image/png", size });
    expect(checkCompanionFile(file(COMPANION_FILE_MAX_BYTES), imageKindOfFile)).toEqual({ ok: true, kind: "png" });
    expect(checkCompanionFile(file(COMPANION_FILE_MAX_BYTES + 1), imageKindOfFile)).toEqual({ ok: false, error: "too_large" });
    expect(checkCompanionFile({ name: "a.txt", type: "", size: 1 }, imageKindOfFile)).toEqual({ ok: false, error: "bad_file" });
  });
});
