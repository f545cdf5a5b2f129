import { createEffect, createUniqueId, Match, onCleanup, onMount, Show, Switch, type JSX } from "solid-js";
import { CLASSIC_ORB_MOTION as MOTION, steppedMotion } from "./steppedMotion";

export type OrbState = "idle" | "listening" | "thinking" | "speaking" | "muted" | "error" | "offline";
type OrbVisualState = Exclude<OrbState, "offline">;

const CENTER = 32;
const RING_R = 22;
const RING_W = 2.3;
const ORBIT_X = 32;
const ORBIT_Y = 10;
const ORBIT_DOT_R = 5.1;
const SPARKLE_R = 5.7;
const MIC_R = 6.4;
const EMITTER_THICKNESS = 0.5;
const WAVE_W = 1.5;
const WAVE_GAP = 1.4;
const WAVE_X = Array.from({ length: 7 }, (_, i) => CENTER - (7 * WAVE_W + 6 * WAVE_GAP) / 2 + i * (WAVE_W + WAVE_GAP));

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
const ERROR_CYAN = "var(--skin-orb-color-error-cyan, #3fe1e6)";
const HIGHLIGHT = "var(--skin-orb-color-glyph-highlight, #ffffff)";
const BACKDROP = "var(--skin-orb-color-backdrop, rgba(10,10,14,0.18))";

/** The system asks for still pictures: the native SVG rotations are left out too. */
function prefersReducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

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

const wordAttrs = {
  x: CENTER,
  y: CENTER,
  "text-anchor": "middle",
  "dominant-baseline": "central",
  "font-family": "Geist, Inter, system-ui, sans-serif",
  "font-weight": "700",
  "font-size": "8.5",
  "letter-spacing": "-0.02em",
} as const;

/** The microphone mark: a disc with a capsule, its cradle and stem; slashed when muted. */
function MicGlyph(props: { cx: number; cy: number; r: number; color: string; slashed?: boolean }): JSX.Element {
  const line = { stroke: WHITE, "stroke-width": 0.75, "stroke-linecap": "round", fill: "none" } as const;
  return (
    <g class="ko-mic">
      <circle cx={props.cx} cy={props.cy} r={props.r} fill={props.color} />
      <circle cx={props.cx} cy={props.cy - 0.25 * props.r} r={0.92 * props.r} fill={HIGHLIGHT} opacity={0.08} />
      <g transform={`translate(${props.cx} ${props.cy})`}>
        <rect x={-1.35} y={-3.4} width={2.7} height={5} rx={1.35} fill={WHITE} />
        <path d="M -2.5 0.3 A 2.5 2.5 0 0 0 2.5 0.3" {...line} />
        <line x1={0} y1={2.9} x2={0} y2={4.3} {...line} />
        <Show when={props.slashed}>
          <line
            class="ko-mic-slash"
            x1={-0.5 * props.r}
            y1={-0.5 * props.r}
            x2={0.5 * props.r}
            y2={0.5 * props.r}
            stroke={WHITE}
            stroke-width={1}
            stroke-linecap="round"
          />
        </Show>
      </g>
    </g>
  );
}

function arcPath(r: number, fromDeg: number, toDeg: number): string {
  const at = (deg: number) => {
    const a = (deg * Math.PI) / 180;
    return `${+(r * Math.cos(a)).toFixed(3)} ${+(r * Math.sin(a)).toFixed(3)}`;
  };
  return `M ${at(fromDeg)} A ${r} ${r} 0 0 1 ${at(toDeg)}`;
}

/** The speaking mark: a disc sending out three widening arcs. */
function Emitter(props: { color: string; still: boolean }): JSX.Element {
  const r = ORBIT_DOT_R;
  const d = arcPath(2 * r, -145, -35);
  return (
    <g class="ko-emitter">
      <circle cx={ORBIT_X} cy={ORBIT_Y} r={r} fill={props.color} />
      {[0, 1, 2].map((i) => (
        <g transform={`translate(${ORBIT_X} ${ORBIT_Y})`}>
          <path
            class={`ko-emit-arc ko-emit-arc-${i}`}
            d={d}
            fill="none"
            stroke={props.color}
            stroke-width={Math.max(0.6, EMITTER_THICKNESS * r)}
            stroke-linecap="round"
            vector-effect="non-scaling-stroke"
            opacity={props.still ? 1 : 0}
          >
            <Show when={!props.still}>
              <animateTransform
                attributeName="transform"
                type="scale"
                from="0.5"
                to="1.9"
                dur="3s"
                begin={`${-i}s`}
                repeatCount="indefinite"
              />
              <animate
                attributeName="opacity"
                values="0;1;1;0"
                keyTimes="0;0.14;0.72;1"
                dur="3s"
                begin={`${-i}s`}
                repeatCount="indefinite"
              />
            </Show>
          </path>
        </g>
      ))}
    </g>
  );
}

type GlitchBar = readonly [number, number, number];
const GLITCH_BARS: ReadonlyArray<{ cls: string; hour: number; k: number; offset: readonly [number, number]; bars: GlitchBar[] }> = [
  { cls: "ko-cine-b1", hour: 1, k: 1.08, offset: [4, 4], bars: [[-3.6, -2.4, 4], [1.8, -2.4, 4.2], [0.2, 1.4, 10.4]] },
  { cls: "ko-cine-b7", hour: 7, k: 1, offset: [0, 0], bars: [[0, 0, 7.8]] },
  { cls: "ko-cine-b9", hour: 9, k: 1, offset: [0, 0], bars: [[0.6, -2, 7.8], [-0.8, 2, 5.6]] },
];

function glitchAnchor(hour: number, k: number, offset: readonly [number, number]): [number, number] {
  const a = ((hour * 30 - 90) * Math.PI) / 180;
  return [CENTER + RING_R * k * Math.cos(a) + offset[0], CENTER + RING_R * k * Math.sin(a) + offset[1]];
}

function GlitchDot(props: { cls: string; color: string }): JSX.Element {
  return (
    <g class={props.cls}>
      <g transform={`rotate(112 ${CENTER} ${CENTER})`}>
        <circle cx={ORBIT_X} cy={ORBIT_Y} r={ORBIT_DOT_R} fill={props.color} />
      </g>
    </g>
  );
}

/** The error state's stepped glitch: ghost rings, bars, dots and words that jump on their keyframes. */
function ErrorGlitch(props: { arcId: string }): JSX.Element {
  const ring = { cx: CENTER, cy: CENTER, r: RING_R, fill: "none", "stroke-width": RING_W } as const;
  return (
    <g class="ko-cine">
      <g transform={`rotate(112 ${CENTER} ${CENTER})`}>
        <circle {...ring} stroke={`url(#${props.arcId})`} />
      </g>
      <circle class="ko-cine-circ-cyan" {...ring} stroke={ERROR_CYAN} />
      <circle class="ko-cine-circ-pink" {...ring} stroke={ERROR_GLYPH} />
      <g style={{ filter: shadows(ERROR_GLYPH, 1.2, 3.5, 7) }}>
        {GLITCH_BARS.map((group) => {
          const [ax, ay] = glitchAnchor(group.hour, group.k, group.offset);
          return (
            <g class={group.cls}>
              {group.bars.map(([dx, dy, w]) => (
                <rect x={ax + dx - w / 2} y={ay + dy - 0.7} width={w} height={1.4} rx={0.42} fill={ERROR_GLYPH} />
              ))}
            </g>
          );
        })}
        <GlitchDot cls="ko-cine-orb" color={ERROR_GLYPH} />
      </g>
      <GlitchDot cls="ko-cine-orb-ghostc" color={ERROR_CYAN} />
      <GlitchDot cls="ko-cine-orb-ghostp" color={ERROR_GLYPH} />
      <text class="ko-cine-txt-cyan" {...wordAttrs} fill={ERROR_CYAN}>
        Error
      </text>
      <text class="ko-cine-txt-pink" {...wordAttrs} fill={ERROR_GLYPH}>
        Error
      </text>
    </g>
  );
}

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
  const still = prefersReducedMotion();

  const visual = () => orbVisualState(props.state);
  const offline = () => props.state === "offline";
  const color = () => STATE_COLOR[visual()];
  const arcColor = () => (visual() === "error" ? ERROR_GLYPH : color());
  const size = () => props.size ?? 64;
  const calm = () => visual() === "muted" || visual() === "error";
  const arcR = 2 * RING_R * Math.sin((0.9 * Math.PI) / 2);
  const orbitOrigin = `${ORBIT_X}px ${ORBIT_Y}px`;

  // The resting looks (idle, muted) breathe and orbit slowly: a few frames a second show
  // them; a turn's looks move at the display's rate.
  const resting = () => !still && (visual() === "idle" || visual() === "muted");
  let svg: SVGSVGElement | undefined;
  onMount(() => {
    if (!svg) return;
    const motion = steppedMotion(svg, MOTION, CENTER);
    createEffect(() => motion.setStepped(resting(), !calm()));
    onCleanup(() => motion.stop());
  });

  const style = (): JSX.CSSProperties => ({
    overflow: "visible",
    "--ko-orbit-period": `${MOTION.orbitPeriod}s`,
    "--ko-pulse-period": `${MOTION.pulsePeriod}s`,
    "--ko-pulse-scale": String(MOTION.pulseScale),
    "--ko-pulse-opacity": String(MOTION.pulseOpacity),
    "--ko-glow-base": String(MOTION.glowBase),
    "--ko-glow-amp": String(MOTION.glowAmp),
    "--ko-ring-opacity": offline() ? "0.45" : String(MOTION.ringOpacity),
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
      ref={svg}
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

      <Switch>
        <Match when={visual() === "idle" || visual() === "muted"}>
          <circle class="ko-core" cx={CENTER} cy={CENTER} r={8} fill={visual() === "muted" ? MUTED_DRAW : WHITE} />
        </Match>
        <Match when={visual() === "error"}>
          <text
            class="ko-core"
            {...wordAttrs}
            fill={ERROR_GLYPH}
            style={glyphGlow ? { filter: shadows(ERROR_GLYPH, 1.2, 3.5, 7) } : undefined}
          >
            Error
          </text>
        </Match>
        <Match when={visual() === "speaking" || visual() === "listening"}>
          <g class="ko-core ko-wave-core" style={glyphGlow ? { filter: shadows(color(), 1.5, 3.5, 7) } : undefined}>
            {WAVE_X.map((x, i) => (
              <rect
                class={`ko-wave-bar ko-wave-bar-${i}`}
                x={x}
                y={30.3}
                width={WAVE_W}
                height={3.4}
                rx={WAVE_W / 2}
                fill={visual() === "speaking" && !glyphGlow ? color() : WHITE}
              />
            ))}
          </g>
        </Match>
        <Match when={visual() === "thinking"}>
          <g class="ko-core ko-thinking-dots" style={glyphGlow ? { filter: shadows(color(), 1.3, 3, 6) } : undefined}>
            {[27, 32, 37].map((x, i) => (
              <circle class={`ko-thinking-dot ko-thinking-dot-${i}`} cx={x} cy={32} r={1.7} fill={WHITE} />
            ))}
          </g>
        </Match>
      </Switch>

      <Show when={visual() !== "error"}>
        <g class="ko-orbit-group">
          <Show when={!still && !resting()}>
            <animateTransform
              attributeName="transform"
              type="rotate"
              from={`0 ${CENTER} ${CENTER}`}
              to={`360 ${CENTER} ${CENTER}`}
              dur={`${MOTION.orbitPeriod}s`}
              repeatCount="indefinite"
            />
          </Show>
          <Show when={visual() !== "muted"}>
            <circle
              class="ko-orbit-arc"
              cx={CENTER}
              cy={CENTER}
              r={RING_R}
              fill="none"
              stroke={`url(#${arcId})`}
              stroke-width={RING_W}
            />
          </Show>
          <Switch>
            <Match when={visual() === "idle"}>
              <circle class="ko-orbit-dot" cx={ORBIT_X} cy={ORBIT_Y} r={ORBIT_DOT_R} fill={color()} />
            </Match>
            <Match when={visual() === "speaking"}>
              <Emitter color={color()} still={still} />
            </Match>
            <Match when={visual() === "listening"}>
              <g class="ko-mic-counter" style={{ "transform-origin": orbitOrigin }}>
                <MicGlyph cx={ORBIT_X} cy={ORBIT_Y} r={MIC_R} color={color()} />
              </g>
            </Match>
            <Match when={visual() === "muted"}>
              <MicGlyph cx={ORBIT_X} cy={ORBIT_Y} r={MIC_R} color={MUTED_DRAW} slashed />
            </Match>
            <Match when={visual() === "thinking"}>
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
            </Match>
          </Switch>
        </g>
      </Show>

      <Show when={visual() === "error"}>
        <ErrorGlitch arcId={arcId} />
      </Show>
    </svg>
  );
}
