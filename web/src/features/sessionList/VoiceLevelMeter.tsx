import { createEffect, createSignal, For, onCleanup, type JSX } from "solid-js";
import { initialLevelMeterState, levelMeterBar, levelMeterStep, LEVEL_METER_TICK_MS } from "./levelMeter";

export interface VoiceLevelMeterProps {
  active: boolean;
  /** 0..1 */
  amplitude: number;
  height?: number;
  class?: string;
}

export function VoiceLevelMeter(props: VoiceLevelMeterProps): JSX.Element {
  const [state, setState] = createSignal(initialLevelMeterState());
  const height = () => props.height ?? 36;
  createEffect(() => {
    if (!props.active) {
      setState(initialLevelMeterState());
      return;
    }
    const timer = setInterval(() => setState((s) => levelMeterStep(s, props.amplitude)), LEVEL_METER_TICK_MS);
    onCleanup(() => clearInterval(timer));
  });
  return (
    <svg
      class={props.class}
      width="100%"
      height={height()}
      viewBox={`0 0 320 ${height()}`}
      preserveAspectRatio="none"
      style={{ fill: "var(--k-accent, var(--accent, #b6e36b))" }}
      aria-hidden="true"
    >
      <For each={state().values}>
        {(value, index) => {
          const bar = () => levelMeterBar(value, index(), height());
          return <rect x={bar().x} y={bar().y} width={bar().width} height={bar().height} rx="1" />;
        }}
      </For>
    </svg>
  );
}
