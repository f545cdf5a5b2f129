import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { listen } from "../../native/bridge";
import { FakeShell } from "../../native/fakeShell";
import {
  defaultOverlayPrefs,
  linkOverlayPrefs,
  loadOverlayPrefs,
  OVERLAY_PREFS_KEY,
  overlayPrefs,
  overlayPrefsSyncAdapter,
  replaceOverlayPrefs,
  setAutoCollapseSeconds,
  setOverlayExpanded,
  setOverlayVisible,
  setPosition,
  setTextVolume,
  type OverlayPrefs,
} from "./overlayPrefs.store";

let fake: FakeShell;
let notified: string[];
let moved: string[];

beforeEach(() => {
  fake = new FakeShell();
  fake.install("popup");
  notified = [];
  moved = [];
  linkOverlayPrefs({ notifyLocalChange: (k) => notified.push(k), moveToCorner: (c) => moved.push(c) });
});

afterEach(() => {
  fake.uninstall();
  linkOverlayPrefs({ notifyLocalChange: () => {}, moveToCorner: () => {} });
});

function stored(key: string): unknown {
  const text = fake.storage.getItem(key);
  return text === null ? null : JSON.parse(text);
}

describe("loadOverlayPrefs", () => {
  const d = defaultOverlayPrefs();
  const cases: Array<{ name: string; keys: Record<string, string>; want: Partial<OverlayPrefs>; writes: boolean }> = [
    { name: "nothing stored", keys: {}, want: d, writes: false },
    { name: "v4 above 60 is 60", keys: { v4: '{"auto_collapse_seconds": 90.7}' }, want: { auto_collapse_seconds: 60 }, writes: false },
    { name: "v4 below 0 is 0", keys: { v4: '{"auto_collapse_seconds": -3}' }, want: { auto_collapse_seconds: 0 }, writes: false },
    { name: "v4 text number keeps 12", keys: { v4: '{"auto_collapse_seconds": "10"}' }, want: { auto_collapse_seconds: 12 }, writes: false },
    { name: "v4 fraction floors", keys: { v4: '{"auto_collapse_seconds": 7.9}' }, want: { auto_collapse_seconds: 7 }, writes: false },
    { name: "v4 not an object", keys: { v4: "[1,2]" }, want: d, writes: false },
    {
      name: "v4 bad fields fall back one by one",
      keys: { v4: '{"position":"center","overlay_text_volume":"Lead","expanded":1,"voice_only_mode":true}' },
      want: { position: "bottom-right", overlay_text_volume: "Lead", expanded: false, voice_only_mode: true },
      writes: false,
    },
    {
      name: "broken v4 falls through to v3",
      keys: { v4: "{not json", v3: '{"expanded": true}' },
      want: { expanded: true },
      writes: true,
    },
    {
      name: "v3 keeps its fields, not the text volume",
      keys: { v3: '{"expanded": true, "position": "top-left", "overlay_text_volume": "Brief", "response_mode": "Deep"}' },
      want: { expanded: true, position: "top-left", overlay_text_volume: "sync", response_mode: "Deep" },
      writes: true,
    },
    {
      name: "v2 keeps visibility, voice and expanded only",
      keys: { v2: '{"overlay_visible": false, "voice_answer_enabled": false, "position": "top-left"}' },
      want: { overlay_visible: false, voice_answer_enabled: false, position: "bottom-right" },
      writes: true,
    },
    {
      name: "v1 keeps expanded only",
      keys: { v1: '{"overlay_visible": false, "expanded": true}' },
      want: { overlay_visible: true, expanded: true },
      writes: true,
    },
    { name: "v1 of the wrong shape gives defaults, written", keys: { v1: '"yes"' }, want: d, writes: true },
  ];
  for (const c of cases) {
    it(c.name, () => {
      for (const [v, text] of Object.entries(c.keys)) fake.storage.setItem(`kavo.overlay_prefs.${v}`, text);
      const before = fake.storage.getItem(OVERLAY_PREFS_KEY);
      const got = loadOverlayPrefs();
      expect(got).toEqual({ ...d, ...c.want, schema_version: 4 });
      if (c.writes) expect(stored(OVERLAY_PREFS_KEY)).toEqual(got);
      else expect(fake.storage.getItem(OVERLAY_PREFS_KEY)).toBe(before);
      // Older keys stay.
      for (const v of Object.keys(c.keys)) if (v !== "v4") expect(fake.storage.getItem(`kavo.overlay_prefs.${v}`)).not.toBeNull();
    });
  }

  it("storage that throws gives the defaults", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
    };
    Object.defineProperty(window, "localStorage", { configurable: true, get: () => broken });
    expect(loadOverlayPrefs()).toEqual(d);
  });
});

describe("setters", () => {
  it("write the whole record, tell the sync and announce the change", async () => {
    const heard: unknown[] = [];
    await listen("kavo://overlay-settings", (e) => heard.push(e.payload));
    setOverlayVisible(false);
    expect(overlayPrefs().overlay_visible).toBe(false);
    expect(stored(OVERLAY_PREFS_KEY)).toEqual(overlayPrefs());
    expect(notified).toEqual([OVERLAY_PREFS_KEY]);
    await vi.waitFor(() => expect(heard).toEqual([null]));
  });

  it("expanding is stored without an announcement", async () => {
    const heard: unknown[] = [];
    await listen("kavo://overlay-settings", (e) => heard.push(e.payload));
    setOverlayExpanded(true);
    setOverlayVisible(true);
    await vi.waitFor(() => expect(heard).toHaveLength(1));
    expect((stored(OVERLAY_PREFS_KEY) as OverlayPrefs).expanded).toBe(true);
  });

  it("refuse values outside their lists", () => {
    replaceOverlayPrefs({});
    notified = [];
    setPosition("center");
    setTextVolume("Loud");
    expect(notified).toEqual([]);
    expect(moved).toEqual([]);
    setPosition("top-left");
    expect(moved).toEqual(["top-left"]);
    expect(overlayPrefs().position).toBe("top-left");
    setAutoCollapseSeconds(99);
    expect(overlayPrefs().auto_collapse_seconds).toBe(60);
  });

  it("the sync writes through the reading rule and removes every version", () => {
    overlayPrefsSyncAdapter.set({ position: "top-right", auto_collapse_seconds: "x", schema_version: 9 });
    expect(overlayPrefs()).toEqual({ ...defaultOverlayPrefs(), position: "top-right" });
    for (const v of ["v1", "v2", "v3"]) fake.storage.setItem(`kavo.overlay_prefs.${v}`, "{}");
    overlayPrefsSyncAdapter.remove();
    for (const v of ["v1", "v2", "v3", "v4"]) expect(fake.storage.getItem(`kavo.overlay_prefs.${v}`)).toBeNull();
  });
});
