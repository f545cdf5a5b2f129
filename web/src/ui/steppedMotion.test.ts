// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STEPPED_MOTION_FPS, steppedMotion } from "./steppedMotion";

// An animation as the engine keeps it: a play state and a current time the page may set.
class FakeAnimation {
  playState: "running" | "paused" = "running";
  currentTime: number | null;
  constructor(at: number) {
    this.currentTime = at;
  }
  pause() {
    this.playState = "paused";
  }
  play() {
    this.playState = "running";
  }
}

// An element with its animations and an SVG timeline.
function element(animations: FakeAnimation[]) {
  const timeline = { paused: false, seconds: 3 };
  const el = {
    getAnimations: () => animations as unknown as Animation[],
    pauseAnimations: () => void (timeline.paused = true),
    unpauseAnimations: () => void (timeline.paused = false),
    getCurrentTime: () => timeline.seconds,
    setCurrentTime: (s: number) => void (timeline.seconds = s),
  };
  return { el: el as unknown as Element, timeline };
}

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
});

describe("steppedMotion", () => {
  it("moves paused animations and the timeline by the clock, a few frames a second", () => {
    const a = new FakeAnimation(500);
    const { el, timeline } = element([a]);
    const motion = steppedMotion(el);
    motion.setStepped(true);
    expect(a.playState).toBe("paused");
    expect(timeline.paused).toBe(true);
    const frame = 1000 / STEPPED_MOTION_FPS;
    const times: number[] = [];
    for (let i = 0; i < 3; i++) {
      vi.advanceTimersByTime(frame);
      times.push(a.currentTime!);
    }
    // Each frame goes on by its own length: the curve and period stay the animation's.
    const [t0, t1, t2] = times as [number, number, number];
    expect(Math.abs(t1 - t0 - frame)).toBeLessThan(2);
    expect(Math.abs(t2 - t1 - frame)).toBeLessThan(2);
    expect(t0).toBeGreaterThan(500);
    expect(timeline.seconds).toBeCloseTo(3 + (3 * frame) / 1000, 1);
    motion.stop();
  });

  it("plays at the display's rate again when no longer stepped", () => {
    const a = new FakeAnimation(0);
    const { el, timeline } = element([a]);
    const motion = steppedMotion(el);
    motion.setStepped(true);
    motion.setStepped(false);
    expect(a.playState).toBe("running");
    expect(timeline.paused).toBe(false);
    const at = a.currentTime;
    vi.advanceTimersByTime(1000);
    expect(a.currentTime).toBe(at);  // the engine moves it, not the page
    motion.stop();
  });

  it("draws nothing while the page is hidden, in either mode, and goes on once shown", () => {
    for (const stepped of [true, false]) {
      const a = new FakeAnimation(100);
      const { el, timeline } = element([a]);
      const motion = steppedMotion(el);
      motion.setStepped(stepped);
      setVisibility("hidden");
      expect(a.playState).toBe("paused");
      expect(timeline.paused).toBe(true);
      const frozen = a.currentTime;
      vi.advanceTimersByTime(5000);
      expect(a.currentTime).toBe(frozen);
      expect(vi.getTimerCount()).toBe(0);
      setVisibility("visible");
      if (stepped) {
        vi.advanceTimersByTime(1000);
        expect(a.currentTime!).toBeGreaterThan(frozen!);
        expect(a.currentTime! - frozen!).toBeLessThan(1500);  // the hidden time is not jumped over
      } else {
        expect(a.playState).toBe("running");
      }
      motion.stop();
      setVisibility("visible");
    }
  });

  it("takes animations that start while stepped, and leaves everything alone once stopped", () => {
    const list = [new FakeAnimation(0)];
    const { el } = element(list);
    const motion = steppedMotion(el);
    motion.setStepped(true);
    const late = new FakeAnimation(40);
    list.push(late);
    vi.advanceTimersByTime(1000 / STEPPED_MOTION_FPS);
    expect(late.playState).toBe("paused");
    expect(late.currentTime).toBe(40);
    motion.stop();
    expect(vi.getTimerCount()).toBe(0);
    const at = late.currentTime;
    setVisibility("hidden");
    setVisibility("visible");
    vi.advanceTimersByTime(1000);
    expect(late.currentTime).toBe(at);
  });
});
