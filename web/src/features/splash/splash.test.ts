// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { splashTimeline, type SplashPhase } from "./splash";

interface Change {
  at: number;
  phase: SplashPhase;
}

function record() {
  const start = Date.now();
  const changes: Change[] = [];
  const timeline = splashTimeline((phase) => changes.push({ at: Date.now() - start, phase }));
  return { timeline, changes };
}

describe("splashTimeline", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("with the hub decided from the start: loop at 2200, out at 2500, done at 3700", () => {
    const { timeline, changes } = record();
    timeline.markReady();
    expect(timeline.phase()).toBe("in");
    vi.advanceTimersByTime(20000);
    expect(changes).toEqual([
      { at: 2200, phase: "loop" },
      { at: 2500, phase: "out" },
      { at: 3700, phase: "done" },
    ]);
  });

  it("never decided: out at the failsafe 12000, done at 13200", () => {
    const { timeline, changes } = record();
    vi.advanceTimersByTime(20000);
    expect(changes).toEqual([
      { at: 2200, phase: "loop" },
      { at: 12000, phase: "out" },
      { at: 13200, phase: "done" },
    ]);
    expect(timeline.phase()).toBe("done");
  });

  it("decided during the loop leaves at once", () => {
    const { timeline, changes } = record();
    vi.advanceTimersByTime(5000);
    timeline.markReady();
    vi.advanceTimersByTime(20000);
    expect(changes).toEqual([
      { at: 2200, phase: "loop" },
      { at: 5000, phase: "out" },
      { at: 6200, phase: "done" },
    ]);
  });

  it("decided before the minimum waits for it", () => {
    const { timeline, changes } = record();
    vi.advanceTimersByTime(1000);
    timeline.markReady();
    vi.advanceTimersByTime(20000);
    expect(changes.map((c) => c.at)).toEqual([2200, 2500, 3700]);
  });

  it("reports each phase once, whatever is marked again", () => {
    const { timeline, changes } = record();
    timeline.markReady();
    timeline.markReady();
    vi.advanceTimersByTime(2600);
    timeline.markReady();
    vi.advanceTimersByTime(20000);
    timeline.markReady();
    expect(changes.map((c) => c.phase)).toEqual(["loop", "out", "done"]);
  });

  it("changes nothing after dispose", () => {
    const { timeline, changes } = record();
    timeline.markReady();
    vi.advanceTimersByTime(2300);
    timeline.dispose();
    timeline.markReady();
    vi.advanceTimersByTime(20000);
    expect(changes).toEqual([{ at: 2200, phase: "loop" }]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("disposed during the exit never reaches done", () => {
    const { timeline, changes } = record();
    timeline.markReady();
    vi.advanceTimersByTime(3000);
    timeline.dispose();
    vi.advanceTimersByTime(20000);
    expect(changes.map((c) => c.phase)).toEqual(["loop", "out"]);
  });

  it("takes replaced timings", () => {
    const changes: Change[] = [];
    const start = Date.now();
    const timeline = splashTimeline((phase) => changes.push({ at: Date.now() - start, phase }), {
      inMs: 10,
      holdMs: 5,
      outMs: 7,
    });
    timeline.markReady();
    vi.advanceTimersByTime(100);
    expect(changes).toEqual([
      { at: 10, phase: "loop" },
      { at: 15, phase: "out" },
      { at: 22, phase: "done" },
    ]);
  });
});
