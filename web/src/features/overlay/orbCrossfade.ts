// Runs the orb's cross-fade: each newly wanted visual is retargeted onto the idle
// layer, then animation frames advance the fade at the current speed until done.
import { createEffect, createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import {
  advanceOrbTransition,
  createOrbTransition,
  orbLayerOpacities,
  retargetOrbTransition,
  type OrbTransition,
  type OrbVisualRef,
} from "../appearance/orbTransition";

export interface FrameClock {
  request(run: (now: number) => void): number;
  cancel(handle: number): void;
}

const browserFrames: FrameClock = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export type OrbLayers = ReturnType<typeof orbLayerOpacities>;

/** Call inside a component: the fade follows `wanted` and stops with the owner. While
 * `shown` is false nothing is drawn, so a new visual takes over at once, without frames. */
export function createOrbCrossfade(
  wanted: Accessor<OrbVisualRef>,
  speed: Accessor<number>,
  frames: FrameClock = browserFrames,
  shown: Accessor<boolean> = () => true,
): { state: Accessor<OrbTransition>; layers: Accessor<OrbLayers> } {
  const [state, setState] = createSignal<OrbTransition>(createOrbTransition());
  let pending: number | undefined;
  let last: number | undefined;
  let stopped = false;

  const frame = (now: number) => {
    pending = undefined;
    if (stopped) return;
    const step = last === undefined ? 0 : now - last;
    last = now;
    const next = advanceOrbTransition(state(), step, speed());
    setState(next);
    if (next.progress < 1) pending = frames.request(frame);
    else last = undefined;
  };

  const settle = () => {
    if (pending !== undefined) frames.cancel(pending);
    pending = undefined;
    last = undefined;
    const current = untrack(state);
    if (current.progress < 1) setState({ ...current, progress: 1 });
  };

  createEffect(() => {
    const target = wanted();
    const drawn = shown();
    const current = untrack(state);
    const next = retargetOrbTransition(current, target);
    if (next !== current) setState(next);
    if (!drawn) settle();
    else if (pending === undefined && untrack(state).progress < 1) pending = frames.request(frame);
  });

  onCleanup(() => {
    stopped = true;
    if (pending !== undefined) frames.cancel(pending);
    pending = undefined;
  });

  return { state, layers: () => orbLayerOpacities(state()) };
}
