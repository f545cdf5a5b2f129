import { cleanup, render, screen } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { gateDecided, markGateDecided } from "../../app/gate.store";
import { SplashScreen } from "./SplashScreen";

function stage(): HTMLElement | null {
  return screen.queryByRole("status");
}

// gateDecided never goes back to false, so the undecided case runs first.
describe("SplashScreen", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("shows a labelled status with the phase classes and the thinking orb", () => {
    render(() => <SplashScreen ready={gateDecided()} />);
    const el = stage()!;
    expect(el.getAttribute("aria-label")).toBe("Kavo loading");
    expect(el.className).toBe("kavo-splash-stage kavo-splash-stage--in");
    const mark = el.firstElementChild as HTMLElement;
    expect(mark.getAttribute("class")).toBe("kavo-splash-mark kavo-splash-mark--in");
    const orb = mark.querySelector("svg.ko-orb")!;
    expect(orb.getAttribute("width")).toBe("120");
    expect(orb.getAttribute("height")).toBe("120");
    expect(orb.querySelector(".ko-thinking-dots")).not.toBeNull();
  });

  it("without a decision stays until the failsafe, then leaves", () => {
    expect(gateDecided()).toBe(false);
    render(() => <SplashScreen ready={gateDecided()} />);
    vi.advanceTimersByTime(2200);
    expect(stage()!.className).toBe("kavo-splash-stage kavo-splash-stage--loop");
    expect(stage()!.firstElementChild!.getAttribute("class")).toBe("kavo-splash-mark kavo-splash-mark--loop");
    vi.advanceTimersByTime(12000 - 2200 - 1);
    expect(stage()!.className).toContain("--loop");
    vi.advanceTimersByTime(1);
    expect(stage()!.className).toBe("kavo-splash-stage kavo-splash-stage--out");
    vi.advanceTimersByTime(1199);
    expect(stage()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(stage()).toBeNull();
  });

  it("unmounted, leaves no timer behind", () => {
    const { unmount } = render(() => <SplashScreen ready={gateDecided()} />);
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("leaves as soon as the gate is decided after the minimum", () => {
    render(() => <SplashScreen ready={gateDecided()} />);
    vi.advanceTimersByTime(5000);
    expect(stage()!.className).toContain("--loop");
    markGateDecided();
    expect(stage()!.className).toBe("kavo-splash-stage kavo-splash-stage--out");
    vi.advanceTimersByTime(1200);
    expect(stage()).toBeNull();
  });

  it("with the gate decided from the start: out at 2500, gone at 3700", () => {
    expect(gateDecided()).toBe(true);
    render(() => <SplashScreen ready={gateDecided()} />);
    vi.advanceTimersByTime(2499);
    expect(stage()!.className).toContain("--loop");
    vi.advanceTimersByTime(1);
    expect(stage()!.className).toBe("kavo-splash-stage kavo-splash-stage--out");
    vi.advanceTimersByTime(1200);
    expect(stage()).toBeNull();
  });
});
