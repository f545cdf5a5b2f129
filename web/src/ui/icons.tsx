// The hub's line icons: one component per name, drawn on a 24-unit grid.
import { splitProps, type JSX } from "solid-js";

export interface IconProps {
  class?: string;
  size?: number;
  /** View box; the 24-unit square by default. */
  vb?: string;
  fill?: string;
  stroke?: string;
  /** Stroke width. */
  sw?: number;
  style?: JSX.CSSProperties | string;
  "aria-hidden"?: boolean | "true" | "false";
}

const DRAWINGS = {
  home: "M3 11 12 4l9 7M5 10v10h5v-6h4v6h5V10",
  games: "M6 8h12a4 4 0 0 1 4 4v1a4 4 0 0 1-7 2.6L14 14h-4l-1 1.6A4 4 0 0 1 2 13v-1a4 4 0 0 1 4-4zM7 10v4M5 12h4M16 11h.01M18 13h.01",
  agents: "M12 3a4 4 0 1 1 0 8 4 4 0 0 1 0-8zM4 21a8 8 0 0 1 16 0",
  sessions: "M4 5h16v11H9l-5 4zM8 9h8M8 12h5",
  browser: "M3 5h18v14H3zM3 9h18M6 7h.01M9 7h.01",
  settings: "M12 9a3 3 0 1 1 0 6 3 3 0 0 1 0-6zM12 2v3M12 19v3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1 7 17M17 7l2.1-2.1",
  mic: "M9 5a3 3 0 0 1 6 0v6a3 3 0 0 1-6 0zM5 11a7 7 0 0 0 14 0M12 18v3",
  search: "M11 4a7 7 0 1 1 0 14 7 7 0 0 1 0-14zM16 16l4 4",
  back: "M15 5l-7 7 7 7",
  fwd: "M9 5l7 7-7 7",
  refresh: "M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5",
  ext: "M14 4h6v6M20 4l-9 9M18 14v6H4V6h6",
  copy: "M9 9h11v11H9zM5 15H4V4h11v1",
  close: "M6 6l12 12M18 6 6 18",
  min: "M5 12h14",
  plus: "M12 5v14M5 12h14",
  chevron: "M6 9l6 6 6-6",
  star: "M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z",
  bolt: "M13 2 4 14h7l-1 8 9-12h-7z",
  shield: "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z",
  spark: "M12 3v5M12 16v5M3 12h5M16 12h5M6 6l3 3M15 15l3 3M18 6l-3 3M9 15l-3 3",
  check: "M5 12l5 5L20 7",
  dot: "M12 10a2 2 0 1 1 0 4 2 2 0 0 1 0-4z",
  cam: "M4 7h4l2-2h4l2 2h4v12H4zM12 10a3 3 0 1 1 0 6 3 3 0 0 1 0-6z",
  globe: "M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18zM3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18",
  pin: "M9 3h6l-1 6 3 3v2H7v-2l3-3zM12 14v7",
  edit: "M4 20h4L19 9l-4-4L4 16zM14 6l4 4",
  more: "M6 12h.01M12 12h.01M18 12h.01",
  filter: "M4 5h16l-6 8v6l-4-2v-4z",
  clock: "M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18zM12 7v5l3 2",
  wave: "M3 12h2M7 8v8M11 5v14M15 9v6M19 11v2",
  user: "M12 4a4 4 0 1 1 0 8 4 4 0 0 1 0-8zM5 20c1-4 4-6 7-6s6 2 7 6",
  download: "M12 4v11M7 10l5 5 5-5M5 20h14",
  send2: "M4 12 20 4l-6 16-3-7z",
  stop: "M7 7h10v10H7z",
  lock: "M6 11h12v9H6zM9 11V8a3 3 0 0 1 6 0v3",
  thumbsUp: "M7 11v9H4v-9zM7 11l4-7a2 2 0 0 1 3 2l-1 4h5a2 2 0 0 1 2 2.3l-1.2 6A2 2 0 0 1 16.8 20H7",
  thumbsDown: "M7 13V4H4v9zM7 13l4 7a2 2 0 0 0 3-2l-1-4h5a2 2 0 0 0 2-2.3l-1.2-6A2 2 0 0 0 16.8 4H7",
} as const;

export type IconName = keyof typeof DRAWINGS;
export const ICON_NAMES = Object.keys(DRAWINGS) as IconName[];

function drawIcon(name: IconName): (props: IconProps) => JSX.Element {
  return (props: IconProps) => {
    const [own, rest] = splitProps(props, ["class", "size", "vb", "fill", "stroke", "sw", "style", "aria-hidden"]);
    const size = () => own.size ?? 16;
    return (
      <svg
        {...rest}
        class={own.class}
        width={size()}
        height={size()}
        viewBox={own.vb ?? "0 0 24 24"}
        fill={own.fill ?? "none"}
        stroke={own.stroke ?? "currentColor"}
        stroke-width={own.sw ?? 1.5}
        stroke-linecap="round"
        stroke-linejoin="round"
        style={own.style}
        aria-hidden={own["aria-hidden"]}
        data-icon={name}
      >
        <path d={DRAWINGS[name]} />
      </svg>
    );
  };
}

export const Icons = Object.fromEntries(ICON_NAMES.map((name) => [name, drawIcon(name)])) as Record<
  IconName,
  (props: IconProps) => JSX.Element
>;

/** The icon of a name; nothing for a name outside the set. */
export function Icon(props: IconProps & { name: IconName | string }): JSX.Element {
  const [own, rest] = splitProps(props, ["name"]);
  const Draw = () => (Object.prototype.hasOwnProperty.call(Icons, own.name) ? Icons[own.name as IconName] : undefined);
  return <>{(() => {
    const D = Draw();
    return D ? <D {...rest} /> : null;
  })()}</>;
}

export function isIconName(value: unknown): value is IconName {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(DRAWINGS, value);
}
