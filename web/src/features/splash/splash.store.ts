import { createEffect, createSignal, onCleanup, type Accessor } from "solid-js";
import { splashTimeline, type SplashPhase } from "./splash";

/** The splash phase of one mounted splash; `ready` tells it the hub can be shown. Timers end with the owner. */
export function createSplashPhase(ready: Accessor<boolean>): Accessor<SplashPhase> {
  const [phase, setPhase] = createSignal<SplashPhase>("in");
  const timeline = splashTimeline(setPhase);
  createEffect(() => {
    if (ready()) timeline.markReady();
  });
  onCleanup(() => timeline.dispose());
  return phase;
}
