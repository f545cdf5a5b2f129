export type SplashPhase = "in" | "loop" | "out" | "done";

export interface SplashTimings {
  inMs: number;
  holdMs: number;
  outMs: number;
  failsafeMs: number;
}

export const DEFAULT_SPLASH_TIMINGS: Readonly<SplashTimings> = {
  inMs: 2200,
  holdMs: 300,
  outMs: 1200,
  failsafeMs: 12000,
};

export interface SplashTimeline {
  /** The hub has something stable to show behind the splash. */
  markReady(): void;
  /** Stops every pending timer; no phase changes afterwards. */
  dispose(): void;
  phase(): SplashPhase;
}

/**
 * The splash runs "in" → "loop" → "out" → "done". It leaves once it is ready
 * and shown for at least `inMs + holdMs`, or at `failsafeMs` regardless.
 * `onPhase` runs only when the phase really changes.
 */
export function splashTimeline(
  onPhase: (phase: SplashPhase) => void,
  timings: Partial<SplashTimings> = {},
): SplashTimeline {
  const t: SplashTimings = { ...DEFAULT_SPLASH_TIMINGS, ...timings };
  let phase: SplashPhase = "in";
  let ready = false;
  let minimumReached = false;
  let disposed = false;
  const timers = new Set<ReturnType<typeof setTimeout>>();

  const after = (ms: number, fn: () => void) => {
    const id = setTimeout(() => {
      timers.delete(id);
      if (!disposed) fn();
    }, ms);
    timers.add(id);
  };

  const setPhase = (next: SplashPhase) => {
    if (disposed || next === phase) return;
    phase = next;
    onPhase(next);
  };

  const maybeLeave = () => {
    if (!ready || !minimumReached) return;
    if (phase !== "in" && phase !== "loop") return;
    setPhase("out");
    after(t.outMs, () => setPhase("done"));
  };

  after(t.inMs, () => {
    if (phase === "in") setPhase("loop");
  });
  after(t.inMs + t.holdMs, () => {
    minimumReached = true;
    maybeLeave();
  });
  after(t.failsafeMs, () => {
    ready = true;
    minimumReached = true;
    maybeLeave();
  });

  return {
    markReady() {
      if (disposed) return;
      ready = true;
      maybeLeave();
    },
    dispose() {
      disposed = true;
      for (const id of timers) clearTimeout(id);
      timers.clear();
    },
    phase: () => phase,
  };
}
