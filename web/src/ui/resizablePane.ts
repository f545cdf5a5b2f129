// A pane whose width the user drags or steps with the arrow keys; the width is stored as text.
import { createSignal, onCleanup, type Accessor } from "solid-js";

export interface PaneLimits {
  min: number;
  max: number;
  /** Room the rest of the window keeps, in px. */
  reserve: number;
}

/** The width kept within [min, max] and within the window less `reserve`, never below `min`. */
export function clampPaneWidth(value: number, limits: PaneLimits, windowWidth: number): number {
  const room = Math.max(limits.min, Math.min(limits.max, windowWidth - limits.reserve));
  return Math.min(Math.max(value, limits.min), room);
}

/** A stored width: a base-10 integer text, clamped; null when absent or unreadable. */
export function parseStoredWidth(text: string | null | undefined, limits: PaneLimits, windowWidth: number): number | null {
  if (typeof text !== "string") return null;
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) ? clampPaneWidth(value, limits, windowWidth) : null;
}

export const PANE_STEP_PX = 20;

export interface ResizablePaneOptions extends PaneLimits {
  storageKey: string;
  storage?: () => Storage | null;
  windowWidth?: () => number;
  /** Which way a drag to the right moves the edge: +1 for a pane on the left (default), -1 on the right. */
  direction?: 1 | -1;
}

export interface ResizablePane {
  /** null: the skin's default width applies. */
  width: Accessor<number | null>;
  dragging: Accessor<boolean>;
  setWidth(value: number | null): void;
  /** Props for the separator element. */
  handleProps(fallbackWidth: number): {
    role: "separator";
    tabIndex: number;
    "aria-orientation": "vertical";
    "aria-valuenow": number;
    "aria-valuemin": number;
    "aria-valuemax": number;
    onMouseDown: (event: MouseEvent) => void;
    onKeyDown: (event: KeyboardEvent) => void;
  };
}

function defaultStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Call inside a component: it listens to window resizes until the owner goes. */
export function createResizablePane(options: ResizablePaneOptions): ResizablePane {
  const storage = options.storage ?? defaultStorage;
  const windowWidth = options.windowWidth ?? (() => globalThis.innerWidth ?? 0);
  const direction = options.direction ?? 1;
  const clamp = (value: number) => clampPaneWidth(value, options, windowWidth());

  let stored: string | null = null;
  try {
    stored = storage()?.getItem(options.storageKey) ?? null;
  } catch {
    stored = null;
  }
  const [width, setWidthSignal] = createSignal<number | null>(parseStoredWidth(stored, options, windowWidth()));
  const [dragging, setDragging] = createSignal(false);

  const store = () => {
    const value = width();
    if (value === null) return;
    try {
      storage()?.setItem(options.storageKey, String(Math.round(value)));
    } catch {
      // The width lasts until the next start.
    }
  };

  const onResize = () => {
    const value = width();
    if (value !== null) setWidthSignal(clamp(value));
  };
  globalThis.addEventListener?.("resize", onResize);

  let endDrag: (() => void) | undefined;
  onCleanup(() => {
    globalThis.removeEventListener?.("resize", onResize);
    endDrag?.();
  });

  const startDrag = (event: MouseEvent, fallbackWidth: number) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = width() ?? fallbackWidth;
    const body = document.body;
    const previousSelect = body.style.userSelect;
    body.style.userSelect = "none";
    setDragging(true);
    const move = (e: MouseEvent) => setWidthSignal(clamp(startWidth + direction * (e.clientX - startX)));
    const up = () => {
      endDrag?.();
      store();
    };
    endDrag = () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
      body.style.userSelect = previousSelect;
      setDragging(false);
      endDrag = undefined;
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
  };

  const onKey = (event: KeyboardEvent, fallbackWidth: number) => {
    const current = width() ?? fallbackWidth;
    let next: number;
    switch (event.key) {
      case "ArrowLeft":
        next = clamp(current - direction * PANE_STEP_PX);
        break;
      case "ArrowRight":
        next = clamp(current + direction * PANE_STEP_PX);
        break;
      case "Home":
        next = options.min;
        break;
      case "End":
        next = options.max;
        break;
      default:
        return;
    }
    event.preventDefault();
    setWidthSignal(next);
    store();
  };

  return {
    width,
    dragging,
    setWidth: (value) => setWidthSignal(value === null ? null : clamp(value)),
    handleProps: (fallbackWidth) => ({
      role: "separator",
      tabIndex: 0,
      "aria-orientation": "vertical",
      "aria-valuenow": width() ?? fallbackWidth,
      "aria-valuemin": options.min,
      "aria-valuemax": options.max,
      onMouseDown: (event) => startDrag(event, fallbackWidth),
      onKeyDown: (event) => onKey(event, fallbackWidth),
    }),
  };
}
