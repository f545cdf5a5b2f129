import { describe, expect, it } from "vitest";
import { AnswerScroller, type FrameClock, type ScrollBox } from "./answerScroll";

// A clock whose timers and frames run only when the test steps it.
function manualClock() {
  let now = 0;
  let timers: Array<{ at: number; fn: () => void; id: number }> = [];
  let frames: Array<{ fn: (t: number) => void; id: number }> = [];
  let next = 1;
  const clock: FrameClock = {
    setTimeout: (fn, ms) => (timers.push({ at: now + ms, fn, id: next }), next++),
    clearTimeout: (id) => (timers = timers.filter((t) => t.id !== id)),
    requestFrame: (fn) => (frames.push({ fn, id: next }), next++),
    cancelFrame: (id) => (frames = frames.filter((f) => f.id !== id)),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    while (now < end) {
      now = Math.min(end, now + 16);
      for (const t of timers.filter((t) => t.at <= now)) {
        timers = timers.filter((x) => x !== t);
        t.fn();
      }
      const due = frames;
      frames = [];
      for (const f of due) f.fn(now);
    }
  };
  return { clock, advance, pendingFrames: () => frames.length };
}

function box(scrollHeight: number, clientHeight: number): ScrollBox {
  return { scrollTop: 0, scrollHeight, clientHeight };
}

describe("AnswerScroller", () => {
  it("waits 5 s, then scrolls 35 px per second until the end", () => {
    const c = manualClock();
    const b = box(400, 100);
    const s = new AnswerScroller(b, c.clock);
    s.reset();
    c.advance(4990);
    expect(b.scrollTop).toBe(0);
    c.advance(1000 + 50);
    expect(b.scrollTop).toBeGreaterThanOrEqual(33);
    expect(b.scrollTop).toBeLessThanOrEqual(36);
    c.advance(20_000);
    expect(b.scrollTop).toBeGreaterThanOrEqual(299);
    expect(c.pendingFrames()).toBe(0);
  });

  it("content that fits never moves", () => {
    const c = manualClock();
    const b = box(100, 100);
    new AnswerScroller(b, c.clock).reset();
    c.advance(10_000);
    expect(b.scrollTop).toBe(0);
    expect(c.pendingFrames()).toBe(0);
  });

  it("the pointer pauses and resumes; the user's own scroll pauses until the pointer leaves", () => {
    const c = manualClock();
    const b = box(1000, 100);
    const s = new AnswerScroller(b, c.clock);
    s.reset();
    c.advance(6000);
    s.pointerEnter();
    const held = b.scrollTop;
    c.advance(2000);
    expect(b.scrollTop).toBe(held);
    s.pointerLeave();
    c.advance(1000);
    expect(b.scrollTop).toBeGreaterThan(held);
    b.scrollTop = 500;
    s.scrolled();
    c.advance(2000);
    expect(b.scrollTop).toBe(500);
    s.pointerLeave();
    c.advance(1000);
    expect(b.scrollTop).toBeGreaterThan(500);
  });

  it("a new answer goes back to the top and waits again", () => {
    const c = manualClock();
    const b = box(1000, 100);
    const s = new AnswerScroller(b, c.clock);
    s.reset();
    c.advance(8000);
    expect(b.scrollTop).toBeGreaterThan(0);
    s.reset();
    expect(b.scrollTop).toBe(0);
    c.advance(4900);
    expect(b.scrollTop).toBe(0);
  });
});
