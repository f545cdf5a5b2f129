import { Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { ClassicOrb } from "../../ui/ClassicOrb";
import { createSplashPhase } from "./splash.store";

/** Covers the hub's first screens until the timeline reaches "done"; `ready` once the hub has something stable to show. */
export function SplashScreen(props: { ready: boolean }): JSX.Element {
  const phase = createSplashPhase(() => props.ready);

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
