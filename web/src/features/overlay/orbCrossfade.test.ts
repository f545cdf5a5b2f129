import { createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import type { OrbVisualRef } from "../appearance/orbTransition";
import { createOrbCrossfade, type FrameClock } from "./orbCrossfade";

/** Frames run only when the test says so, at the times it gives. */
class ManualFrames implements FrameClock {
  private queue = new Map<number, (now: number) => void>();
  private next = 1;
  requested = 0;
  request(run: (now: number) => void): number {
    this.requested += 1;
    this.queue.set(this.next, run);
    return this.next++;
  }
  cancel(handle: number): void {
    this.queue.delete(handle);
  }
  get pending(): number {
    return this.queue.size;
  }
  run(now: number): void {
    const runs = [...this.queue.values()];
    this.queue.clear();
    for (const r of runs) r(now);
  }
}

const idle: OrbVisualRef = { kind: "css", ref: "classic-orb:idle" };
const cat: OrbVisualRef = { kind: "gif", ref: "cat:listening" };
const dog: OrbVisualRef = { kind: "gif", ref: "dog:thinking" };

function setup(speed = 1, drawn = true) {
  const frames = new ManualFrames();
  const [wanted, setWanted] = createSignal<OrbVisualRef>(idle);
  const [pace, setPace] = createSignal(speed);
  const [shown, setShown] = createSignal(drawn);
  let dispose!: () => void;
  const fade = createRoot((d) => {
    dispose = d;
    return createOrbCrossfade(wanted, pace, frames, shown);
  });
  return { frames, fade, setWanted, setPace, setShown, dispose };
}

describe("createOrbCrossfade", () => {
  it("starts settled on the idle orb and asks for no frame", () => {
    const { frames, fade } = setup();
    expect(fade.layers()).toMatchObject({ layerA: idle, layerB: idle, opacityA: 1, opacityB: 0 });
    expect(frames.requested).toBe(0);
  });

  it("fades a new visual in over 220 ms of frame time, the first frame counting 0, then stops", () => {
    const { frames, fade, setWanted } = setup();
    setWanted({ ...cat });
    expect(fade.layers()).toMatchObject({ layerA: idle, layerB: cat, opacityA: 1, opacityB: 0 });
    frames.run(1000);
    expect(fade.state().elapsed).toBe(0);
    frames.run(1110);
    expect(fade.layers().opacityB).toBeCloseTo(0.5);
    frames.run(1220);
    expect(fade.layers()).toMatchObject({ opacityA: 0, opacityB: 1 });
    expect(frames.pending).toBe(0);
  });

  it("reads the speed on every frame", () => {
    const cases: Array<[number, number]> = [
      [0.25, 880],
      [3, 220 / 3],
      [10, 220 / 3],
    ];
    for (const [speed, ms] of cases) {
      const { frames, fade, setWanted, setPace } = setup(1);
      setWanted(cat);
      frames.run(0);
      setPace(speed);
      frames.run(ms - 1);
      expect(fade.state().progress, `speed ${speed}`).toBeLessThan(1);
      frames.run(ms);
      expect(fade.state().progress, `speed ${speed}`).toBe(1);
    }
  });

  it("keeps a running fade when the same visual is wanted again, restarts it for another", () => {
    const { frames, fade, setWanted } = setup();
    setWanted(cat);
    frames.run(0);
    frames.run(100);
    setWanted({ ...cat });
    expect(fade.state().elapsed).toBe(100);
    setWanted(dog);
    expect(fade.state()).toMatchObject({ layerA: dog, layerB: cat, activeLayer: "A", progress: 0, elapsed: 0 });
    // One loop only: the running one carries on.
    expect(frames.pending).toBe(1);
    frames.run(210);
    expect(fade.state().elapsed).toBe(110);
  });

  it("a later change after a finished fade starts a new loop with a fresh first frame", () => {
    const { frames, fade, setWanted } = setup();
    setWanted(cat);
    frames.run(0);
    frames.run(500);
    setWanted(idle);
    frames.run(10_000);
    expect(fade.state()).toMatchObject({ activeLayer: "A", layerA: idle, elapsed: 0, progress: 0 });
  });

  it("cancels its frame when its owner goes", () => {
    const { frames, fade, setWanted, dispose } = setup();
    setWanted(cat);
    dispose();
    expect(frames.pending).toBe(0);
    frames.run(100);
    expect(fade.state().progress).toBe(0);
  });

  it("while the orb is not shown a new visual takes over at once and asks for no frame", () => {
    const { frames, fade, setWanted, setShown } = setup(1, false);
    setWanted(cat);
    expect(fade.layers()).toMatchObject({ layerB: cat, opacityA: 0, opacityB: 1 });
    expect(frames.requested).toBe(0);
    setShown(true);
    expect(frames.requested).toBe(0);
    setWanted(dog);
    expect(frames.pending).toBe(1);
  });

  it("a fade under way when the orb goes away ends at once and its frame is cancelled", () => {
    const { frames, fade, setWanted, setShown } = setup();
    setWanted(cat);
    frames.run(0);
    frames.run(50);
    setShown(false);
    expect(frames.pending).toBe(0);
    expect(fade.layers()).toMatchObject({ layerB: cat, opacityB: 1 });
    setShown(true);
    expect(frames.pending).toBe(0);
  });
});
