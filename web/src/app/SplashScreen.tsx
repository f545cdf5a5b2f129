import { createEffect, createSignal, onCleanup, Show, type JSX } from "solid-js";
import { ClassicOrb } from "../components/ClassicOrb";
import { translate } from "../i18n/translate";
import { gateDecided } from "./gate";
import { splashTimeline, type SplashPhase } from "./splash";

/** Covers the hub's first screens until the timeline reaches "done". */
export function SplashScreen(): JSX.Element {
  const [phase, setPhase] = createSignal<SplashPhase>("in");
  const timeline = splashTimeline(setPhase);
  createEffect(() => {
    if (gateDecided()) timeline.markReady();
  });
  onCleanup(() => timeline.dispose());

  return (
    <Show when={phase() !== "done"}>
      <div
        role="status"
        class={`kavo-splash-stage kavo-splash-stage--${phase()}`}
        aria-label={translate("hub.splash.aria")}
      >
        <div class={`kavo-splash-mark kavo-splash-mark--${phase()}`}>
          <ClassicOrb state="thinking" size={120} />
        </div>
      </div>
    </Show>
  );
}
