import { createUniqueId, Show, type JSX } from "solid-js";

export type OrbState = "idle" | "listening" | "thinking" | "speaking" | "muted" | "error" | "offline";
type OrbVisualState = Exclude<OrbState, "offline">;

const CENTER = 32;
const RING_R = 22;
const RING_W = 2.3;
const ORBIT_X = 32;
const ORBIT_Y = 10;
const ORBIT_DOT_R = 5.1;
const SPARKLE_R = 5.7;

/** offline draws as muted; unknown states as idle. */
export function orbVisualState(state: string | undefined): OrbVisualState {
  switch (state) {
    case "listening":
    case "thinking":
    case "speaking":
    case "muted":
    case "error":
      return state;
    case "offline":
      return "muted";
    default:
      return "idle";
  }
}

const STATE_COLOR: Record<OrbVisualState, string> = {
  idle: "var(--skin-orb-color-idle, #8a7bff)",
  listening: "var(--skin-orb-color-listening, #5aa9ff)",
  thinking: "var(--skin-orb-color-thinking, #8a7bff)",
  speaking: "var(--skin-orb-color-speaking, #b6e36b)",
  muted: "var(--skin-orb-color-muted, #56566a)",
  error: "var(--skin-orb-color-error, #ff6b7a)",
};
const MUTED_DRAW = "var(--skin-orb-color-muted-effective, #8a8a99)";
const ERROR_GLYPH = "var(--skin-orb-color-error-glyph, #ff4063)";
const WHITE = "var(--skin-orb-color-glyph-white, #ffffff)";
const BACKDROP = "var(--skin-orb-color-backdrop, rgba(10,10,14,0.18))";

function shadows(color: string, ...px: number[]): string {
  return px.map((p) => `drop-shadow(0 0 ${p}px ${color})`).join(" ");
}

/** A four-pointed star of radius r at (cx, cy). */
export function sparklePath(cx: number, cy: number, r: number): string {
  const w = 0.12 * r;
  return [
    `M ${cx} ${cy - r}`,
    `Q ${cx + w} ${cy - w} ${cx + r} ${cy}`,
    `Q ${cx + w} ${cy + w} ${cx} ${cy + r}`,
    `Q ${cx - w} ${cy + w} ${cx - r} ${cy}`,
    `Q ${cx - w} ${cy - w} ${cx} ${cy - r}`,
    "Z",
  ].join(" ");
}

const SPECKS: ReadonlyArray<readonly [number, number, number]> = [
  [1.35, -1.15, 0.42],
  [-1.25, 1.3, 0.3],
  [1.55, 0.95, 0.24],
  [-1.45, -0.85, 0.28],
];

export interface ClassicOrbProps {
  state?: OrbState | string;
  size?: number;
}

/** The assistant's orb: an SVG mark on a 64-unit canvas scaled to `size`. */
export function ClassicOrb(props: ClassicOrbProps): JSX.Element {
  const id = createUniqueId();
  const glowId = `ko-glow-${id}`;
  const arcId = `ko-arc-${id}`;
  // Glyph glow is fixed by the state at creation.
  const glyphGlow = ["listening", "thinking", "error"].includes(orbVisualState(props.state));

  const visual = () => orbVisualState(props.state);
  const offline = () => props.state === "offline";
  const color = () => STATE_COLOR[visual()];
  const arcColor = () => (visual() === "error" ? ERROR_GLYPH : color());
  const size = () => props.size ?? 64;
  const calm = () => visual() === "muted" || visual() === "error";
  const arcR = 2 * RING_R * Math.sin((0.9 * Math.PI) / 2);
  const orbitOrigin = `${ORBIT_X}px ${ORBIT_Y}px`;

  const style = (): JSX.CSSProperties => ({
    overflow: "visible",
    "--ko-orbit-period": "13s",
    "--ko-pulse-period": "2.1s",
    "--ko-pulse-scale": "1.085",
    "--ko-pulse-opacity": "0.06",
    "--ko-glow-base": "0.18",
    "--ko-glow-amp": "0.22",
    "--ko-ring-opacity": offline() ? "0.45" : "1",
    "--ko-wave-period": "1.1s",
    "--ko-think-period": "1.3s",
    "--ko-spark-period": "1.9s",
    "--ko-sparkspin-period": "8s",
    "--ko-emit-period": "3s",
    "--ko-emit-thin": "0.65",
    "--ko-glitch-period": "0.5s",
  });

  return (
    <svg
      class={calm() ? "ko-orb ko-no-breath" : "ko-orb"}
      width={size()}
      height={size()}
      viewBox="0 0 64 64"
      role="img"
      aria-label="Kavo"
      style={style()}
    >
      <defs>
        <radialGradient id={glowId} cx="50%" cy="50%" r="50%">
          <stop offset="55%" stop-color={color()} stop-opacity="0" />
          <stop offset="80%" stop-color={color()} stop-opacity="0.55" />
          <stop offset="100%" stop-color={color()} stop-opacity="0" />
        </radialGradient>
        <radialGradient id={arcId} gradientUnits="userSpaceOnUse" cx={ORBIT_X} cy={ORBIT_Y} r={arcR}>
          <stop offset="0%" stop-color={arcColor()} stop-opacity="1" />
          <stop offset="30%" stop-color={arcColor()} stop-opacity="0.92" />
          <stop offset="55%" stop-color={arcColor()} stop-opacity="0.55" />
          <stop offset="80%" stop-color={arcColor()} stop-opacity="0.2" />
          <stop offset="100%" stop-color={arcColor()} stop-opacity="0" />
        </radialGradient>
      </defs>

      <g class="ko-pulse-all">
        <circle cx={CENTER} cy={CENTER} r={RING_R} fill={BACKDROP} />
        <Show when={!calm()}>
          <circle class="ko-ring-glow" cx={CENTER} cy={CENTER} r={28} fill={`url(#${glowId})`} />
        </Show>
        <circle
          class="ko-ring"
          cx={CENTER}
          cy={CENTER}
          r={RING_R}
          fill="none"
          stroke={visual() === "muted" ? MUTED_DRAW : WHITE}
          stroke-width={RING_W}
          stroke-opacity={offline() ? 0.45 : 1}
          style={calm() ? undefined : { filter: shadows(color(), 1.5, 4, 8) }}
        />
      </g>

      <Show when={visual() === "thinking"} fallback={
        <circle class="ko-core" cx={CENTER} cy={CENTER} r={8} fill={visual() === "muted" ? MUTED_DRAW : WHITE} />
      }>
        <g class="ko-core ko-thinking-dots" style={glyphGlow ? { filter: shadows(color(), 1.3, 3, 6) } : undefined}>
          {[27, 32, 37].map((x, i) => (
            <circle class={`ko-thinking-dot ko-thinking-dot-${i}`} cx={x} cy={32} r={1.7} fill={WHITE} />
          ))}
        </g>
      </Show>

      <Show when={visual() !== "error"}>
        <g class="ko-orbit-group">
          <animateTransform
            attributeName="transform"
            type="rotate"
            from={`0 ${CENTER} ${CENTER}`}
            to={`360 ${CENTER} ${CENTER}`}
            dur="13s"
            repeatCount="indefinite"
          />
          <Show when={visual() !== "muted"}>
            <circle cx={CENTER} cy={CENTER} r={RING_R} fill="none" stroke={`url(#${arcId})`} stroke-width={RING_W} />
          </Show>
          <Show when={visual() === "thinking"} fallback={
            <circle cx={ORBIT_X} cy={ORBIT_Y} r={ORBIT_DOT_R} fill={color()} />
          }>
            <g
              class="ko-sparkle ko-sparkle-0"
              style={{ "transform-origin": orbitOrigin, filter: shadows(color(), 1, 2.6, 5) }}
            >
              <g class="ko-sparkle-spin" style={{ "transform-origin": orbitOrigin }}>
                <path d={sparklePath(ORBIT_X, ORBIT_Y, SPARKLE_R)} fill={WHITE} />
              </g>
            </g>
            {SPECKS.map(([dx, dy, k], i) => {
              const cx = ORBIT_X + dx * SPARKLE_R;
              const cy = ORBIT_Y + dy * SPARKLE_R;
              return (
                <path
                  class={`ko-speck ko-speck-${i}`}
                  d={sparklePath(cx, cy, k * SPARKLE_R)}
                  fill={WHITE}
                  style={{ "transform-origin": `${cx}px ${cy}px`, filter: shadows(color(), 1.2, 2.6) }}
                />
              );
            })}
          </Show>
        </g>
      </Show>
    </svg>
  );
}
