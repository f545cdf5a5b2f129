// The skin and transition-speed records, their spread to other windows and the
// orb's cross-fade model.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import {
  advanceOrbTransition,
  createOrbTransition,
  IDLE_ORB,
  orbLayerOpacities,
  retargetOrbTransition,
} from "./orbTransition";
import { applyStoredSkin, listenSkinChanges, loadSkin, setSkin, skin, SKIN_EVENT, SKIN_KEY } from "./skin.store";
import {
  fadeDurationMs,
  loadTransitionPrefs,
  setTransitionSpeed,
  transitionSpeed,
  TRANSITION_PREFS_KEY,
} from "./transitionPrefs.store";

const sync = vi.hoisted(() => ({ notified: [] as string[], adapters: new Map<string, { get(): unknown; set(v: unknown): void; remove?(): void }>() }));
vi.mock("../sync/clientState.store", () => ({
  notifyLocalChange: (key: string) => void sync.notified.push(key),
  registerSyncedKey: (key: string, adapter: never) => void sync.adapters.set(key, adapter),
}));

let fake: FakeShell;

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  sync.notified.length = 0;
});
afterEach(() => fake.uninstall());

describe("skin", () => {
  it.each([
    ["kavo", "kavo"],
    ["old", "old"],
    ["light", "old"],
    ['"kavo"', "old"],
    [null, "old"],
  ])("stored %j reads as %s", (stored, want) => {
    if (stored === null) fake.storage.removeItem(SKIN_KEY);
    else fake.storage.setItem(SKIN_KEY, stored);
    expect(loadSkin()).toBe(want);
  });

  it("stores bare text, restyles the page, tells every window and the sync", async () => {
    const heard: unknown[] = [];
    await fake.bridge("popup").listen(SKIN_EVENT, (e) => void heard.push(e.payload));
    setSkin("kavo");
    await vi.waitFor(() => expect(heard).toEqual([null]));
    expect(fake.storage.getItem(SKIN_KEY)).toBe("kavo");
    expect(document.documentElement.getAttribute("data-skin")).toBe("kavo");
    expect(skin()).toBe("kavo");
    expect(sync.notified).toEqual([SKIN_KEY]);
  });

  it("follows a change made in another window once per page", async () => {
    setSkin("old");
    listenSkinChanges();
    listenSkinChanges();
    await vi.waitFor(() => expect(fake.listenerCount("main", SKIN_EVENT)).toBe(1));
    fake.storage.setItem(SKIN_KEY, "kavo");
    await fake.emitFromNative(SKIN_EVENT);
    expect(document.documentElement.getAttribute("data-skin")).toBe("kavo");
    expect(skin()).toBe("kavo");
    fake.storage.setItem(SKIN_KEY, "light");
    applyStoredSkin();
    expect(skin()).toBe("old");
  });

  it("takes a server value through the sync", () => {
    const adapter = sync.adapters.get(SKIN_KEY)!;
    adapter.set("kavo");
    expect(adapter.get()).toBe("kavo");
    adapter.set({ not: "text" });
    expect(adapter.get()).toBe("old");
  });
});

describe("transition speed", () => {
  it.each<[string, string | null, number]>([
    ["a stored speed", JSON.stringify({ speed: 1.5, schema_version: 1 }), 1.5],
    ["too fast", JSON.stringify({ speed: 10 }), 3],
    ["too slow", JSON.stringify({ speed: 0.01 }), 0.25],
    ["a text", JSON.stringify({ speed: "2" }), 1],
    ["not an object", JSON.stringify([2]), 1],
    ["unparsable", "{", 1],
    ["nothing", null, 1],
  ])("%s loads as %d", (_n, stored, speed) => {
    if (stored === null) fake.storage.removeItem(TRANSITION_PREFS_KEY);
    else fake.storage.setItem(TRANSITION_PREFS_KEY, stored);
    expect(loadTransitionPrefs()).toEqual({ speed, schema_version: 1 });
  });

  it("clamps, stores and notifies", () => {
    setTransitionSpeed(5);
    expect(transitionSpeed()).toBe(3);
    expect(JSON.parse(fake.storage.getItem(TRANSITION_PREFS_KEY)!)).toEqual({ speed: 3, schema_version: 1 });
    expect(sync.notified).toEqual([TRANSITION_PREFS_KEY]);
    sync.adapters.get(TRANSITION_PREFS_KEY)!.remove!();
    expect(fake.storage.getItem(TRANSITION_PREFS_KEY)).toBeNull();
  });

  it.each([
    [1, 220],
    [0.25, 880],
    [3, 220 / 3],
    [Number.NaN, 220],
  ])("fades in %d× speed over %d ms", (speed, ms) => {
    expect(fadeDurationMs(speed)).toBeCloseTo(ms, 6);
  });
});

describe("orb cross-fade", () => {
  const thinking = { kind: "css", ref: "classic-orb:thinking" };
  const image = { kind: "png", ref: "data:image/png;base64,AA==" };

  it("starts settled on both layers", () => {
    expect(createOrbTransition()).toEqual({ layerA: IDLE_ORB, layerB: IDLE_ORB, activeLayer: "A", progress: 1, elapsed: 0 });
  });

  it("fades the new visual in on the other layer", () => {
    const s = retargetOrbTransition(createOrbTransition(), thinking);
    expect(s).toMatchObject({ layerA: IDLE_ORB, layerB: thinking, activeLayer: "B", progress: 0 });
    const half = advanceOrbTransition(s, 110);
    expect(orbLayerOpacities(half)).toMatchObject({ opacityA: 0.5, opacityB: 0.5 });
    const back = retargetOrbTransition(half, image);
    expect(back).toMatchObject({ layerA: image, layerB: thinking, activeLayer: "A", progress: 0, elapsed: 0 });
    expect(orbLayerOpacities(back)).toMatchObject({ opacityA: 0, opacityB: 1 });
  });

  it("keeps a running fade when the shown visual is asked for again", () => {
    const s = advanceOrbTransition(retargetOrbTransition(createOrbTransition(), thinking), 50);
    expect(retargetOrbTransition(s, { ...thinking })).toBe(s);
  });

  it("takes 880 ms of frames at speed 0.25 and then stays", () => {
    let s = retargetOrbTransition(createOrbTransition(), thinking);
    s = advanceOrbTransition(s, 0, 0.25);
    for (let i = 0; i < 10; i++) s = advanceOrbTransition(s, 80, 0.25);
    expect(s.progress).toBeCloseTo(800 / 880, 6);
    s = advanceOrbTransition(s, 80, 0.25);
    expect(s.progress).toBe(1);
    expect(advanceOrbTransition(s, 80, 0.25)).toBe(s);
    expect(orbLayerOpacities(s)).toMatchObject({ opacityA: 0, opacityB: 1 });
  });
});
