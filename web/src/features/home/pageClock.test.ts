import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot } from "solid-js";
import { createPageClock } from "./pageClock";

let visibility: DocumentVisibilityState = "visible";
const setVisibility = (v: DocumentVisibilityState) => {
  visibility = v;
  document.dispatchEvent(new Event("visibilitychange"));
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(1_000_000);
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the page clock", () => {
  it("ticks while the page shows, runs no timer while it is hidden and is set at once when it shows again", () => {
    createRoot((dispose) => {
      const now = createPageClock(30_000);
      expect(now()).toBe(1_000_000);
      vi.advanceTimersByTime(29_999);
      expect(now()).toBe(1_000_000);
      vi.advanceTimersByTime(1);
      expect(now()).toBe(1_030_000);

      setVisibility("hidden");
      expect(vi.getTimerCount()).toBe(0);
      vi.advanceTimersByTime(95_000);
      expect(now()).toBe(1_030_000);

      setVisibility("visible");
      expect(now()).toBe(1_125_000);
      vi.advanceTimersByTime(30_000);
      expect(now()).toBe(1_155_000);
      expect(vi.getTimerCount()).toBe(1);

      dispose();
      expect(vi.getTimerCount()).toBe(0);
      setVisibility("hidden");
      setVisibility("visible");
      expect(vi.getTimerCount()).toBe(0);
    });
  });

  it("a clock made while the page is hidden starts when it shows", () => {
    visibility = "hidden";
    createRoot((dispose) => {
      const now = createPageClock(30_000);
      expect(vi.getTimerCount()).toBe(0);
      vi.advanceTimersByTime(40_000);
      setVisibility("visible");
      expect(now()).toBe(1_040_000);
      expect(vi.getTimerCount()).toBe(1);
      dispose();
    });
  });
});
