// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CLASSIC_ORB_MOTION, easeInOut, orbPose, STEPPED_MOTION_FPS, steppedMotion } from "./steppedMotion";

const MOTION = CLASSIC_ORB_MOTION;

describe("easeInOut", () => {
  // Reference values of cubic-bezier(0.42, 0, 0.58, 1).
  const cases: Array<[number, number]> = [
    [-0.5, 0],
    [0, 0],
    [0.25, 0.129],
    [0.5, 0.5],
    [0.75, 0.871],
    [1, 1],
    [2, 1],
  ];
  for (const [x, y] of cases) it(`at ${x}`, () => expect(easeInOut(x)).toBeCloseTo(y, 3));
});

describe("orbPose", () => {
  const cases: Array<{ at: number; scale: number; glow: number; core: number; orbit: number }> = [
    { at: 0, scale: 1, glow: 0.18, core: 0.95, orbit: 0 },
    // the breath's top at half its period
    { at: 1.05, scale: 1.085, glow: 0.4, core: 1, orbit: (1.05 / 13) * 360 },
    // a quarter in: eased, not linear
    { at: 0.525, scale: 1.0425, glow: 0.29, core: 0.975, orbit: (0.525 / 13) * 360 },
    { at: 2.1, scale: 1, glow: 0.18, core: 0.95, orbit: (2.1 / 13) * 360 },
  ];
  for (const c of cases) {
    it(`at ${c.at} s`, () => {
      const p = orbPose(c.at, MOTION);
      expect(p.scale).toBeCloseTo(c.scale, 4);
      expect(p.glow).toBeCloseTo(c.glow, 4);
      expect(p.core).toBeCloseTo(c.core, 4);
      expect(p.ring).toBeCloseTo(1 + 0.06 * ((p.core - 0.95) / 0.05), 4);
      expect(p.orbit).toBeCloseTo(c.orbit, 4);
    });
  }

  it("repeats each motion on its own period", () => {
    const p = orbPose(13, MOTION);
    expect(p.orbit).toBeCloseTo(0, 6);
    expect(p.scale).toBeCloseTo(orbPose(13 - 6 * 2.1, MOTION).scale, 6);
    expect(orbPose(3 * 2.1 + 0.4, MOTION).scale).toBeCloseTo(orbPose(0.4, MOTION).scale, 6);
    // the two halves of a breath mirror each other
    expect(orbPose(0.3, MOTION).scale).toBeCloseTo(orbPose(2.1 - 0.3, MOTION).scale, 6);
  });
});

// A classic orb's parts, as the component draws them.
function orb(): SVGSVGElement {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.innerHTML =
    '<g class="ko-pulse-all"><circle class="ko-ring-glow"/><circle class="ko-ring" style="filter: blur(1px)"/></g>' +
    '<circle class="ko-core"/><g class="ko-orbit-group"><circle class="ko-orbit-dot"/></g>';
  document.body.append(svg);
  return svg;
}
const part = (svg: SVGSVGElement, cls: string) => svg.querySelector(cls) as unknown as HTMLElement;

let visibility: DocumentVisibilityState = "visible";
function setVisibility(v: DocumentVisibilityState) {
  visibility = v;
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "performance", "Date"] });
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("steppedMotion", () => {
  it("draws the breath and the orbit by the clock, a few frames a second, with the orb's animations off", () => {
    const svg = orb();
    const motion = steppedMotion(svg, MOTION, 32);
    motion.setStepped(true, true);
    const frame = 1000 / STEPPED_MOTION_FPS;
    vi.advanceTimersByTime(frame * 3);
    const t = (3 * frame) / 1000;
    const pose = orbPose(t, MOTION);
    const pulse = part(svg, ".ko-pulse-all");
    expect(Number(/^scale\((.+)\)$/.exec(pulse.style.transform)?.[1])).toBeCloseTo(pose.scale, 3);
    expect(Number(part(svg, ".ko-ring-glow").style.opacity)).toBeCloseTo(pose.glow, 3);
    expect(Number(part(svg, ".ko-core").style.opacity)).toBeCloseTo(pose.core, 3);
    for (const cls of [".ko-pulse-all", ".ko-ring", ".ko-ring-glow", ".ko-core"])
      expect(part(svg, cls).style.animation).toBe("none");
    const orbit = part(svg, ".ko-orbit-group");
    expect(Number(/^rotate\((.+)deg\)$/.exec(orbit.style.transform)?.[1])).toBeCloseTo(pose.orbit, 1);
    expect(orbit.style.transformOrigin).toBe("32px 32px");
    // the component's own inline style stays
    expect(part(svg, ".ko-ring").style.filter).toBe("blur(1px)");
    // one timer, at the stepped rate
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(frame / 2);
    const before = orbit.style.transform;
    vi.advanceTimersByTime(frame / 3);
    expect(orbit.style.transform).toBe(before);
    vi.advanceTimersByTime(frame / 3);
    expect(orbit.style.transform).not.toBe(before);
    motion.stop();
  });

  it("without the breath only the orbit moves, and the breath's styles are dropped", () => {
    const svg = orb();
    const motion = steppedMotion(svg, MOTION, 32);
    motion.setStepped(true, true);
    motion.setStepped(true, false);
    vi.advanceTimersByTime(1000);
    expect(part(svg, ".ko-pulse-all").getAttribute("style") ?? "").toBe("");
    expect(part(svg, ".ko-core").getAttribute("style") ?? "").toBe("");
    expect(part(svg, ".ko-orbit-group").style.transform).toMatch(/^rotate\(/);
    motion.stop();
  });

  it("at full rate leaves the orb's animations to the engine, with no timer and no stepped styles", () => {
    const svg = orb();
    const motion = steppedMotion(svg, MOTION, 32);
    motion.setStepped(true, true);
    vi.advanceTimersByTime(1000);
    motion.setStepped(false, true);
    expect(vi.getTimerCount()).toBe(0);
    for (const cls of [".ko-pulse-all", ".ko-core", ".ko-orbit-group"])
      expect(part(svg, cls).getAttribute("style") ?? "").toBe("");
    expect(part(svg, ".ko-ring").style.cssText).toBe("filter: blur(1px);");
    motion.stop();
  });

  it("draws nothing while the page is hidden and goes on once shown", () => {
    const svg = orb();
    const motion = steppedMotion(svg, MOTION, 32);
    motion.setStepped(true, true);
    setVisibility("hidden");
    expect(vi.getTimerCount()).toBe(0);
    const frozen = part(svg, ".ko-orbit-group").style.transform;
    vi.advanceTimersByTime(5000);
    expect(part(svg, ".ko-orbit-group").style.transform).toBe(frozen);
    setVisibility("visible");
    expect(vi.getTimerCount()).toBe(1);
    expect(part(svg, ".ko-orbit-group").style.transform).not.toBe(frozen);
    motion.stop();
  });

  it("touches the orb's own animations only to hold them for a hidden page and to play them again", () => {
    const svg = orb();
    // What the engine gives: the orb's animations, and the SVG's own timeline.
    const anims = [{ playState: "running" }, { playState: "running" }].map((a) => ({
      ...a,
      pause: vi.fn(function (this: { playState: string }) {
        this.playState = "paused";
      }),
      play: vi.fn(function (this: { playState: string }) {
        this.playState = "running";
      }),
    }));
    const getAnimations = vi.fn(() => anims);
    const timeline = Object.assign(svg, {
      getAnimations,
      pauseAnimations: vi.fn(),
      unpauseAnimations: vi.fn(),
    });
    const motion = steppedMotion(svg, MOTION, 32);
    // turns at rest and at full rate leave them to the engine
    for (let turn = 0; turn < 3; turn++) {
      motion.setStepped(true, true);
      vi.advanceTimersByTime(1000);
      motion.setStepped(false, true);
    }
    expect(getAnimations).not.toHaveBeenCalled();
    expect(timeline.pauseAnimations).not.toHaveBeenCalled();
    expect(timeline.unpauseAnimations).not.toHaveBeenCalled();

    motion.setStepped(true, true);
    setVisibility("hidden");
    expect(anims.map((a) => a.playState)).toEqual(["paused", "paused"]);
    expect(timeline.pauseAnimations).toHaveBeenCalledTimes(1);
    // shown again at rest: still held, the stepped look draws
    setVisibility("visible");
    expect(vi.getTimerCount()).toBe(1);
    expect(anims.map((a) => a.playState)).toEqual(["paused", "paused"]);
    expect(timeline.unpauseAnimations).not.toHaveBeenCalled();
    // the next turn plays them, once
    motion.setStepped(false, true);
    expect(anims.map((a) => a.playState)).toEqual(["running", "running"]);
    expect(timeline.unpauseAnimations).toHaveBeenCalledTimes(1);
    motion.setStepped(true, true);
    motion.setStepped(false, true);
    expect(getAnimations).toHaveBeenCalledTimes(2);
    expect(timeline.unpauseAnimations).toHaveBeenCalledTimes(1);
    motion.stop();
  });

  it("leaves everything alone once stopped", () => {
    const svg = orb();
    const motion = steppedMotion(svg, MOTION, 32);
    motion.setStepped(true, true);
    motion.stop();
    expect(vi.getTimerCount()).toBe(0);
    const at = part(svg, ".ko-orbit-group").style.transform;
    setVisibility("hidden");
    setVisibility("visible");
    vi.advanceTimersByTime(1000);
    expect(part(svg, ".ko-orbit-group").style.transform).toBe(at);
  });
});
