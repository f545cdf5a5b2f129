import type { JSX } from "solid-js";

// An SVG attribute the typings do not list.
const NOT_FOCUSABLE = { focusable: "false" } as unknown as JSX.SvgSVGAttributes<SVGSVGElement>;

/** The check-zone companion's still mark: a dashed rounded square with its two diagonals. */
export function CheckZoneGlyph(props: { size?: number }): JSX.Element {
  const s = () => props.size ?? 64;
  const sw = () => Math.max(1, 0.04 * s());
  const inset = () => sw() / 2 + 1;
  const half = () => 0.28 * s();
  const c = () => s() / 2;
  return (
    <svg
      class="ko-check-zone"
      width={s()}
      height={s()}
      viewBox={`0 0 ${s()} ${s()}`}
      fill="none"
      {...NOT_FOCUSABLE}
      aria-hidden="true"
    >
      <rect
        x={inset()}
        y={inset()}
        width={s() - 2 * inset()}
        height={s() - 2 * inset()}
        rx={0.22 * s()}
        stroke="rgba(255,255,255,0.35)"
        stroke-width={sw()}
        stroke-dasharray={`${0.18 * s()} ${0.08 * s()}`}
      />
      <path
        d={`M ${c() - half()} ${c() - half()} L ${c() + half()} ${c() + half()} M ${c() + half()} ${c() - half()} L ${c() - half()} ${c() + half()}`}
        stroke="rgba(255,255,255,0.55)"
        stroke-width={sw()}
        stroke-linecap="round"
      />
    </svg>
  );
}
