// An element's own animations (CSS animations and SVG timelines below it) drawn at a few
// frames a second instead of the display's rate, or at full rate; nothing at all while the
// page is hidden. The motion keeps its curves and periods: only the sampling changes.

/** Frames a second of a stepped motion: enough for a breath of about two seconds. */
export const STEPPED_MOTION_FPS = 6;

export interface SteppedMotion {
  /** true: a few frames a second; false: the display's rate. */
  setStepped(on: boolean): void;
  stop(): void;
}

interface Base {
  from: number;
  at: number;
}

type Timeline = Element & {
  pauseAnimations?: () => void;
  unpauseAnimations?: () => void;
  getCurrentTime?: () => number;
  setCurrentTime?: (seconds: number) => void;
};

function animationsOf(root: Element): Animation[] {
  return typeof root.getAnimations === "function" ? root.getAnimations({ subtree: true }) : [];
}

export function steppedMotion(root: Element, fps: number = STEPPED_MOTION_FPS): SteppedMotion {
  const svg = root as Timeline;
  const hasTimeline = typeof svg.pauseAnimations === "function" && typeof svg.setCurrentTime === "function";
  let stepped = false;
  let stopped = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  // Where each animation stood when its stepping began, on the page's clock.
  let bases = new WeakMap<Animation, Base>();
  let timeline: Base | null = null;

  const hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";

  const freeze = () => {
    for (const a of animationsOf(root)) if (a.playState === "running") a.pause();
    if (hasTimeline) svg.pauseAnimations!();
  };

  const step = () => {
    const now = performance.now();
    for (const a of animationsOf(root)) {
      let base = bases.get(a);
      if (!base) {
        if (a.playState === "running") a.pause();
        base = { from: Number(a.currentTime ?? 0), at: now };
        bases.set(a, base);
      }
      a.currentTime = base.from + (now - base.at);
    }
    if (hasTimeline) {
      if (!timeline) {
        svg.pauseAnimations!();
        timeline = { from: svg.getCurrentTime ? svg.getCurrentTime() : 0, at: now };
      }
      svg.setCurrentTime!(timeline.from + (now - timeline.at) / 1000);
    }
  };

  const apply = () => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
    // Each start of stepping goes on from where the motion stands.
    bases = new WeakMap();
    timeline = null;
    if (stopped) return;
    if (hidden()) return freeze();
    if (stepped) {
      step();
      timer = setInterval(step, 1000 / fps);
      return;
    }
    for (const a of animationsOf(root)) if (a.playState === "paused") a.play();
    if (hasTimeline) svg.unpauseAnimations!();
  };

  const onVisibility = () => apply();
  if (typeof document !== "undefined") document.addEventListener("visibilitychange", onVisibility);

  return {
    setStepped(on: boolean) {
      if (on === stepped && timer !== undefined) return;
      stepped = on;
      apply();
    },
    stop() {
      stopped = true;
      apply();
      if (typeof document !== "undefined") document.removeEventListener("visibilitychange", onVisibility);
    },
  };
}
