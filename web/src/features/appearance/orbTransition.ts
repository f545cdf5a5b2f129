// The orb's two-layer cross-fade: the newly wanted visual fades in on the layer
// that is not showing while the other fades out.
import { fadeDurationMs } from "./transitionPrefs.store";

export interface OrbVisualRef {
  kind: string;
  ref: string;
}

export interface OrbTransition {
  layerA: OrbVisualRef;
  layerB: OrbVisualRef;
  activeLayer: "A" | "B";
  progress: number;
  elapsed: number;
}

export const IDLE_ORB: OrbVisualRef = { kind: "css", ref: "classic-orb:idle" };

export function createOrbTransition(initial: OrbVisualRef = IDLE_ORB): OrbTransition {
  return { layerA: { ...initial }, layerB: { ...initial }, activeLayer: "A", progress: 1, elapsed: 0 };
}

const same = (a: OrbVisualRef, b: OrbVisualRef) => a.kind === b.kind && a.ref === b.ref;

export function retargetOrbTransition(state: OrbTransition, target: OrbVisualRef): OrbTransition {
  const shown = state.activeLayer === "A" ? state.layerA : state.layerB;
  if (same(shown, target)) return state;
  if (state.activeLayer === "A") return { ...state, layerB: { ...target }, activeLayer: "B", progress: 0, elapsed: 0 };
  return { ...state, layerA: { ...target }, activeLayer: "A", progress: 0, elapsed: 0 };
}

export function advanceOrbTransition(state: OrbTransition, stepMs: number, speed = 1): OrbTransition {
  if (state.progress >= 1) return state;
  const elapsed = state.elapsed + Math.max(0, Number.isFinite(stepMs) ? stepMs : 0);
  return { ...state, elapsed, progress: Math.min(1, elapsed / fadeDurationMs(speed)) };
}

export function orbLayerOpacities(state: OrbTransition): {
  layerA: OrbVisualRef;
  layerB: OrbVisualRef;
  opacityA: number;
  opacityB: number;
} {
  const a = state.activeLayer === "A" ? state.progress : 1 - state.progress;
  return { layerA: state.layerA, layerB: state.layerB, opacityA: a, opacityB: 1 - a };
}
