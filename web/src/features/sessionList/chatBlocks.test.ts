import { afterEach, describe, expect, it } from "vitest";
import {
  browserPaneBounds,
  chatStatusFor,
  composerPlaceholderKey,
  connectionStatus,
  connectionTone,
  gamesByRecentSession,
  isComposerBusy,
  openBrowserPermissionsFoldout,
  toggleBrowserPermissionsFoldout,
  isBrowserPermissionsFoldoutOpen,
} from "./chatBlocks";
import { initialLevelMeterState, levelMeterBar, levelMeterStep, LEVEL_METER_BARS } from "./levelMeter";
import { collectResizeTargets, createScrollPinning } from "./scrollPinning";

describe("connection chip", () => {
  const cases: Array<[unknown, string, string]> = [
    ["connected", "connected", "lime"],
    ["connecting", "connecting", "amber"],
    ["disconnected", "offline", "red"],
    ["error", "offline", "red"],
    [undefined, "offline", "red"],
  ];
  for (const [ws, status, tone] of cases) {
    it(`${String(ws)} → ${status}, ${tone}`, () => {
      expect(connectionStatus(ws)).toBe(status);
      expect(connectionTone(connectionStatus(ws))).toBe(tone);
    });
  }
});

describe("composer and chat status", () => {
  const placeholders: Array<[string, boolean, string | undefined]> = [
    ["listening", false, "state.composer.placeholder.listening"],
    ["listening", true, undefined],
    ["stopping", false, "state.composer.placeholder.transcribing"],
    ["transcribing_local", false, "state.composer.placeholder.transcribing"],
    ["sending_query", false, undefined],
    ["idle", false, "state.composer.placeholder.ask"],
    ["thinking", true, "state.composer.placeholder.ask"],
  ];
  for (const [phase, live, key] of placeholders) {
    it(`placeholder for ${phase}${live ? " with live text" : ""}`, () => expect(composerPlaceholderKey(phase, live)).toBe(key));
  }

  const busy: Array<[string, boolean, boolean]> = [
    ["idle", false, false],
    ["error", false, false],
    ["idle", true, true],
    ["thinking", false, true],
  ];
  for (const [phase, flag, expected] of busy) it(`busy ${phase}/${flag}`, () => expect(isComposerBusy(phase, flag)).toBe(expected));

  const status: Array<[string | undefined, boolean, string | undefined]> = [
    [undefined, true, undefined],
    ["idle", true, undefined],
    ["error", true, undefined],
    ["listening", false, undefined],
    ["listening", true, "listening"],
    ["speaking", true, "speaking"],
    ["tts", true, "speaking"],
    ["sending_query", true, "thinking"],
    ["browsing", true, "thinking"],
  ];
  for (const [phase, enabled, expected] of status) {
    it(`chat status ${String(phase)}/${enabled}`, () => expect(chatStatusFor(phase, enabled)).toBe(expected));
  }
});

describe("browserPaneBounds", () => {
  const host = { left: 10.4, top: 100.6, width: 800, height: 500 };
  const cases: Array<[string, Parameters<typeof browserPaneBounds>, ReturnType<typeof browserPaneBounds>]> = [
    ["no host", [null], undefined],
    ["empty host", [{ left: 0, top: 0, width: 0, height: 10 }], undefined],
    ["whole host", [host], { x: 10, y: 101, width: 800, height: 500 }],
    ["inset on both sides", [host, 8], { x: 18, y: 101, width: 784, height: 500 }],
    ["inset eats the width", [host, 400], undefined],
    ["closed foldout", [host, 0, { open: false, top: 300 }], { x: 10, y: 101, width: 800, height: 500 }],
    ["open foldout above the host's bottom shortens it", [host, 0, { open: true, top: 480.7 }], { x: 10, y: 101, width: 800, height: 379 }],
    ["open foldout below the host", [host, 0, { open: true, top: 900 }], { x: 10, y: 101, width: 800, height: 500 }],
    ["open foldout covering the whole host", [host, 0, { open: true, top: 50 }], undefined],
    ["open foldout with an unknown top", [host, 0, { open: true, top: Number.NaN }], { x: 10, y: 101, width: 800, height: 500 }],
  ];
  for (const [name, args, expected] of cases) it(name, () => expect(browserPaneBounds(...args)).toEqual(expected));
});

describe("permissions foldout", () => {
  afterEach(() => document.body.replaceChildren());
  it("toggles open and closed, focusing its summary on open", () => {
    document.body.innerHTML = '<details id="browser-permissions-foldout"><summary>Perms</summary>x</details>';
    toggleBrowserPermissionsFoldout();
    expect(isBrowserPermissionsFoldoutOpen()).toBe(true);
    expect(document.activeElement?.textContent).toBe("Perms");
    toggleBrowserPermissionsFoldout();
    expect(isBrowserPermissionsFoldoutOpen()).toBe(false);
    openBrowserPermissionsFoldout();
    expect(isBrowserPermissionsFoldoutOpen()).toBe(true);
  });
});

describe("gamesByRecentSession", () => {
  it("keeps games with sessions, newest session first", () => {
    const sessions: Record<string, Array<{ updatedAt: number }>> = {
      a: [{ updatedAt: 5 }, { updatedAt: 50 }],
      b: [],
      c: [{ updatedAt: 20 }],
      d: [{ updatedAt: 90 }],
    };
    expect(gamesByRecentSession(["a", "b", "c", "d"], (g) => sessions[g]!)).toEqual(["d", "a", "c"]);
  });
});

describe("createScrollPinning", () => {
  // scroll height 1000, client height 400: the bottom is at top 600.
  it("stays pinned through programmatic scrolls; a user scroll 49 px above the bottom unpins", () => {
    const pinning = createScrollPinning();
    pinning.noteProgrammaticScroll(300);
    expect(pinning.classifyScroll(301.4, 1000, 400)).toBe("programmatic");
    expect(pinning.pinned()).toBe(true);
    expect(pinning.classifyScroll(600 - 48, 1000, 400)).toBe("user");
    expect(pinning.pinned()).toBe(true);
    expect(pinning.classifyScroll(600 - 49, 1000, 400)).toBe("user");
    expect(pinning.pinned()).toBe(false);
    pinning.pin();
    expect(pinning.pinned()).toBe(true);
  });

  it("a user scroll forgets the remembered positions; only the last four are kept", () => {
    const pinning = createScrollPinning();
    pinning.noteProgrammaticScroll(100);
    expect(pinning.classifyScroll(200, 1000, 400)).toBe("user");
    expect(pinning.classifyScroll(100, 1000, 400)).toBe("user");
    for (const p of [10, 20, 30, 40, 50]) pinning.noteProgrammaticScroll(p);
    expect(pinning.classifyScroll(20, 1000, 400)).toBe("programmatic");
    expect(pinning.classifyScroll(10, 1000, 400)).toBe("user");
  });
});

describe("collectResizeTargets", () => {
  it("looks through elements that fail the test, down to depth 4", () => {
    const root = document.createElement("div");
    root.innerHTML =
      '<p id="a"></p><span data-wrap><p id="b"></p><span data-wrap><span data-wrap><span data-wrap id="deep"></span></span></span></span>';
    const ids = collectResizeTargets(root, (el) => !el.hasAttribute("data-wrap")).map((el) => el.id);
    expect(ids).toEqual(["a", "b", "deep"]);
  });
});

describe("level meter", () => {
  it("keeps at most 80 values and decays the last one by 0.75 in silence", () => {
    let state = initialLevelMeterState();
    state = levelMeterStep(state, 0.08);
    expect(state.values).toEqual([1]);
    expect(state.voice).toBe(true);
    state = levelMeterStep(state, 0);
    expect(state.values[1]).toBeCloseTo(0.75);
    expect(state.voice).toBe(false);
    for (let i = 0; i < 100; i++) state = levelMeterStep(state, 0.5);
    expect(state.values).toHaveLength(LEVEL_METER_BARS);
  });

  it("voice needs 0.025 to start and holds down to 0.015", () => {
    let state = levelMeterStep(initialLevelMeterState(), 0.02);
    expect(state.voice).toBe(false);
    state = levelMeterStep(state, 0.03);
    expect(state.voice).toBe(true);
    state = levelMeterStep(state, 0.016);
    expect(state.voice).toBe(true);
    state = levelMeterStep(state, 0.014);
    expect(state.voice).toBe(false);
  });

  const bars: Array<[number, number, { x: number; y: number; width: number; height: number }]> = [
    [0.019, 0, { x: 0, y: 17, width: 2, height: 2 }],
    [0.02, 1, { x: 4, y: 15, width: 2, height: 6 }],
    [1, 2, { x: 8, y: 18 - 16.2, width: 2, height: 32.4 }],
    [3, 3, { x: 12, y: 18 - 16.2, width: 2, height: 32.4 }],
  ];
  for (const [value, index, bar] of bars) {
    it(`value ${value} draws ${bar.height === 2 ? "a dot" : "a bar"}`, () => {
      const got = levelMeterBar(value, index, 36);
      expect(got.x).toBe(bar.x);
      expect(got.y).toBeCloseTo(bar.y);
      expect(got.height).toBeCloseTo(bar.height);
    });
  }
});
