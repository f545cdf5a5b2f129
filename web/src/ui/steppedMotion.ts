// The classic orb's resting looks drawn a few frames a second: a page timer computes the
// breath and the orbit from the skins' keyframes and writes them as inline styles, while no
// CSS or SVG animation of the orb runs (a running one keeps the engine's display clock
// ticking at full rate, even when its drawing is stepped). At full rate the orb's own
// animations play. Nothing at all moves while the page is hidden.
import { onPageVisibility, pageHidden } from "./pageVisibility";

/** Frames a second of the stepped look: enough for a breath of about two seconds. */
export const STEPPED_MOTION_FPS = 3;

export interface OrbMotion {
  /** Seconds of one breath. */
  pulsePeriod: number;
  /** Seconds of one turn of the orbit. */
  orbitPeriod: number;
  pulseScale: number;
  ringOpacity: number;
  pulseOpacity: number;
  glowBase: number;
  glowAmp: number;
}

/** The classic orb's breath and orbit, as the skins' keyframes draw them. */
export const CLASSIC_ORB_MOTION: OrbMotion = {
  pulsePeriod: 2.1,
  orbitPeriod: 13,
  pulseScale: 1.085,
  ringOpacity: 1,
  pulseOpacity: 0.06,
  glowBase: 0.18,
  glowAmp: 0.22,
};

export interface OrbPose {
  scale: number;
  ring: number;
  glow: number;
  core: number;
  /** Degrees of the orbit, clockwise from the top. */
  orbit: number;
}

// cubic-bezier(x1, 0, x2, 1) at x: the CSS timing function solved for its parameter.
function bezier(x1: number, x2: number, x: number): number {
  const curve = (t: number, a: number, b: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (curve(mid, x1, x2) < x) lo = mid;
    else hi = mid;
  }
  return curve((lo + hi) / 2, 0, 1);
}

/** CSS's ease-in-out. */
export function easeInOut(x: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  return bezier(0.42, 0.58, x);
}

const mod = (a: number, n: number) => ((a % n) + n) % n;

/** The breath and orbit at `seconds`: keyframes at 0, 50 and 100 % eased in and out in each half, the orbit linear. */
export function orbPose(seconds: number, m: OrbMotion): OrbPose {
  const phase = mod(seconds, m.pulsePeriod) / m.pulsePeriod;
  const k = easeInOut(phase < 0.5 ? phase * 2 : 2 - phase * 2);
  return {
    scale: 1 + (m.pulseScale - 1) * k,
    ring: m.ringOpacity + m.pulseOpacity * k,
    glow: m.glowBase + m.glowAmp * k,
    core: 0.95 + 0.05 * k,
    orbit: (mod(seconds, m.orbitPeriod) / m.orbitPeriod) * 360,
  };
}

export interface SteppedMotion {
  /** true: the resting look drawn a few frames a second (`breath`: with its breath); false: the orb's own animations. */
  setStepped(on: boolean, breath: boolean): void;
  stop(): void;
}

type Timeline = SVGSVGElement & {
  pauseAnimations?: () => void;
  unpauseAnimations?: () => void;
};

const BREATH: ReadonlyArray<readonly [string, "transform" | "opacity", (p: OrbPose) => string]> = [
  [".ko-pulse-all", "transform", (p) => `scale(${p.scale.toFixed(4)})`],
  [".ko-ring", "opacity", (p) => p.ring.toFixed(3)],
  [".ko-ring-glow", "opacity", (p) => p.glow.toFixed(3)],
  [".ko-core", "opacity", (p) => p.core.toFixed(3)],
];
const ORBIT = ".ko-orbit-group";

function styled(root: Element, selector: string): HTMLElement[] {
  return Array.from(root.querySelectorAll(selector)) as unknown as HTMLElement[];
}

/** Drives `svg` (a classic orb); `centre` is the orbit's centre in user units. */
export function steppedMotion(
  svg: SVGSVGElement,
  motion: OrbMotion,
  centre: number,
  fps: number = STEPPED_MOTION_FPS,
): SteppedMotion {
  const timeline = svg as Timeline;
  let stepped = false;
  let breath = false;
  let stopped = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  // The orb's animations were paused from script for a hidden page and wait to play again.
  let held = false;
  const started = performance.now();

  const animations = () => (typeof svg.getAnimations === "function" ? svg.getAnimations({ subtree: true }) : []);

  // The inline styles of the stepped look, gone again at full rate.
  const clear = () => {
    for (const [selector, prop] of BREATH)
      for (const el of styled(svg, selector)) {
        el.style.removeProperty("animation");
        el.style.removeProperty(prop);
      }
    for (const el of styled(svg, ORBIT)) {
      el.style.removeProperty("transform");
      el.style.removeProperty("transform-origin");
    }
  };

  const draw = () => {
    const pose = orbPose((performance.now() - started) / 1000, motion);
    for (const el of styled(svg, ORBIT)) {
      el.style.setProperty("transform-origin", `${centre}px ${centre}px`);
      el.style.setProperty("transform", `rotate(${pose.orbit.toFixed(2)}deg)`);
    }
    if (!breath) return;
    for (const [selector, prop, value] of BREATH)
      for (const el of styled(svg, selector)) {
        el.style.setProperty("animation", "none");
        el.style.setProperty(prop, value(pose));
      }
  };

  const apply = () => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
    if (stopped) return;
    if (pageHidden()) {
      for (const a of animations()) if (a.playState === "running") a.pause();
      timeline.pauseAnimations?.();
      held = true;
      return;
    }
    if (stepped) {
      draw();
      timer = setInterval(draw, 1000 / fps);
      return;
    }
    clear();
    // Only what was paused for a hidden page is played again: touching the animations from
    // script at every turn keeps engine memory for each of them.
    if (!held) return;
    held = false;
    for (const a of animations()) if (a.playState === "paused") a.play();
    timeline.unpauseAnimations?.();
  };

  const stopListening = onPageVisibility(() => apply());

  return {
    setStepped(on: boolean, withBreath: boolean) {
      if (on === stepped && withBreath === breath && (timer !== undefined || pageHidden())) return;
      if (stepped && !withBreath) clear();
      stepped = on;
      breath = withBreath;
      apply();
    },
    stop() {
      stopped = true;
      apply();
      stopListening();
    },
  };
}
