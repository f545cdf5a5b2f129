import { splitProps, type JSX } from "solid-js";

const STATE_COLORS: Readonly<Record<string, string>> = {
  idle: "#8a7bff",
  detected: "#b6e36b",
  listening: "#5aa9ff",
  thinking: "#8a7bff",
  browsing: "#5aa9ff",
  speaking: "#b6e36b",
  muted: "#56566a",
  error: "#ff6b7a",
  ready: "#b6e36b",
  offline: "#4a4a5a",
};

export function stateGlyphColor(state: string | undefined): string {
  return state !== undefined && Object.prototype.hasOwnProperty.call(STATE_COLORS, state) ? STATE_COLORS[state]! : STATE_COLORS.idle!;
}

export interface StateGlyphProps extends Omit<JSX.SvgSVGAttributes<SVGSVGElement>, "class"> {
  state?: string;
  size?: number;
  class?: string;
}

/** A small round orb in the colour of a state. */
export function StateGlyph(props: StateGlyphProps): JSX.Element {
  const [own, rest] = splitProps(props, ["state", "size", "class"]);
  const state = () => own.state ?? "idle";
  const size = () => own.size ?? 22;
  const color = () => stateGlyphColor(state());
  const gradientId = () => `kavo-g-${state()}-${size()}`;
  return (
    <svg {...rest} class={own.class} width={size()} height={size()} viewBox="0 0 24 24" data-state={state()}>
      <defs>
        <radialGradient id={gradientId()} cx="35%" cy="35%" r="65%">
          <stop offset="0%" stop-color={color()} stop-opacity="1" />
          <stop offset="55%" stop-color={color()} stop-opacity="0.35" />
          <stop offset="100%" stop-color="#0a0a0c" stop-opacity="0" />
        </radialGradient>
      </defs>
      <circle cx="12" cy="12" r="10" fill="#0a0a0c" />
      <circle cx="12" cy="12" r="10" fill={`url(#${gradientId()})`} />
      <circle cx="12" cy="12" r="9.3" fill="none" stroke={color()} stroke-opacity="0.5" stroke-width="0.7" />
      <circle cx="9" cy="9" r="2.6" fill="#ffffff" fill-opacity="0.85" />
      <circle cx="9" cy="9" r="2.6" fill={color()} fill-opacity="0.55" />
    </svg>
  );
}
