// The shell's windows: positions, sizes and monitors in physical pixels, showing,
// focusing, placing and dragging, and the moved, resized and focus events of the
// page's own window. Outside the shell every getter answers null, every setter
// does nothing and no event arrives.
import { hasNativeShell, listen, type Unlisten } from "./bridge";
import {
  callComponent,
  orNull,
  readBoolean,
  readPosition,
  readRecord,
  readSize,
  readString,
  readStringList,
  runComponent,
  WRONG_SHAPE,
  type AnswerReader,
  type PhysicalPosition,
  type PhysicalSize,
} from "./shellComponent";

export type { PhysicalPosition, PhysicalSize } from "./shellComponent";

export interface Monitor {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
}

/** Events the shell sends to a window's own page. */
export const WINDOW_MOVED_EVENT = "window://moved";
export const WINDOW_RESIZED_EVENT = "window://resized";
export const WINDOW_FOCUS_CHANGED_EVENT = "window://focus-changed";

/** Label of the browser pane window, which the hub places over its browser area. */
export const BROWSER_PANE_LABEL = "kavo-browser-pane";

const readScale: AnswerReader<number> = (a) =>
  typeof a === "number" && Number.isFinite(a) && a > 0 ? a : WRONG_SHAPE;

const readMonitor = readRecord<Monitor>({
  name: readString,
  position: readPosition,
  size: readSize,
  scaleFactor: readScale,
});

const readMonitorList: AnswerReader<Monitor[]> = (a) => {
  if (!Array.isArray(a)) return WRONG_SHAPE;
  const out: Monitor[] = [];
  for (const m of a) {
    const monitor = readMonitor(m);
    if (monitor === WRONG_SHAPE) return WRONG_SHAPE;
    out.push(monitor);
  }
  return out;
};

const POSITION = "{x, y} in whole pixels";
const SIZE = "{width, height} in whole pixels";
const MONITOR = "a monitor {name, position, size, scaleFactor} or null";

/** One window of the shell, addressed by label, or the page's own window. */
export interface ShellWindow {
  /** The label the calls name; undefined for the page's own window. */
  readonly label: string | undefined;
  outerPosition(): Promise<PhysicalPosition | null>;
  innerPosition(): Promise<PhysicalPosition | null>;
  outerSize(): Promise<PhysicalSize | null>;
  /** The client area. */
  innerSize(): Promise<PhysicalSize | null>;
  scaleFactor(): Promise<number | null>;
  /** The monitor the window is on; null when the shell knows none. */
  currentMonitor(): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  availableMonitors(): Promise<Monitor[] | null>;
  isVisible(): Promise<boolean | null>;
  isMinimized(): Promise<boolean | null>;
  isMaximized(): Promise<boolean | null>;
  isFocused(): Promise<boolean | null>;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  unminimize(): Promise<void>;
  /** Moves the outer frame to a physical position. */
  setPosition(position: PhysicalPosition): Promise<void>;
  /** Sizes the client area in physical pixels. */
  setSize(size: PhysicalSize): Promise<void>;
  /** Starts a native move of the window with the pointer, as a press on a title bar does. */
  startDragging(): Promise<void>;
  /** Lets pointer events pass through the window (true) or not. */
  setIgnoreCursorEvents(ignore: boolean): Promise<void>;
}

class WindowHandle implements ShellWindow {
  constructor(readonly label: string | undefined) {}

  private args(extra: Record<string, unknown> = {}): Record<string, unknown> {
    return this.label === undefined ? extra : { label: this.label, ...extra };
  }

  private async get<T>(operation: string, read: AnswerReader<T>, expected: string): Promise<T | null> {
    if (!hasNativeShell()) return null;
    return callComponent("window", operation, this.args(), read, expected);
  }

  private async run(operation: string, extra?: Record<string, unknown>): Promise<void> {
    if (!hasNativeShell()) return;
    await runComponent("window", operation, this.args(extra));
  }

  outerPosition() {
    return this.get("outer_position", readPosition, POSITION);
  }
  innerPosition() {
    return this.get("inner_position", readPosition, POSITION);
  }
  outerSize() {
    return this.get("outer_size", readSize, SIZE);
  }
  innerSize() {
    return this.get("inner_size", readSize, SIZE);
  }
  scaleFactor() {
    return this.get("scale_factor", readScale, "a scale factor above 0");
  }
  currentMonitor() {
    return this.get("current_monitor", orNull(readMonitor), MONITOR);
  }
  primaryMonitor() {
    return this.get("primary_monitor", orNull(readMonitor), MONITOR);
  }
  availableMonitors() {
    return this.get("available_monitors", readMonitorList, "a list of monitors {name, position, size, scaleFactor}");
  }
  isVisible() {
    return this.get("is_visible", readBoolean, "a boolean");
  }
  isMinimized() {
    return this.get("is_minimized", readBoolean, "a boolean");
  }
  isMaximized() {
    return this.get("is_maximized", readBoolean, "a boolean");
  }
  isFocused() {
    return this.get("is_focused", readBoolean, "a boolean");
  }
  show() {
    return this.run("show");
  }
  hide() {
    return this.run("hide");
  }
  setFocus() {
    return this.run("set_focus");
  }
  unminimize() {
    return this.run("unminimize");
  }
  setPosition(position: PhysicalPosition) {
    return this.run("set_position", { value: { x: position.x, y: position.y } });
  }
  setSize(size: PhysicalSize) {
    return this.run("set_size", { value: { width: size.width, height: size.height } });
  }
  startDragging() {
    return this.run("start_dragging");
  }
  setIgnoreCursorEvents(ignore: boolean) {
    return this.run("set_ignore_cursor_events", { value: ignore });
  }
}

/** The window of this page. */
export function currentWindow(): ShellWindow {
  return new WindowHandle(undefined);
}

/** The window with this label; calls on a label the shell does not have reject with "window not found: {label}". */
export function windowWithLabel(label: string): ShellWindow {
  return new WindowHandle(label);
}

/** The labels of every window of the shell; null outside the shell. */
export async function windowLabels(): Promise<string[] | null> {
  if (!hasNativeShell()) return null;
  return callComponent("window", "get_all_windows", {}, readStringList, "a list of window labels");
}

/** The window with this label when the shell has it; null when it has not, or outside the shell. */
export async function findWindow(label: string): Promise<ShellWindow | null> {
  const labels = await windowLabels();
  return labels?.includes(label) ? windowWithLabel(label) : null;
}

/** The pointer's position on the screen in physical pixels; null outside the shell. */
export async function cursorPosition(): Promise<PhysicalPosition | null> {
  if (!hasNativeShell()) return null;
  return callComponent("window", "cursor_position", {}, readPosition, POSITION);
}

// An event payload of the wrong shape is dropped: the handler never sees it.
function onWindowEvent<T>(event: string, read: AnswerReader<T>, handler: (value: T) => void): Promise<Unlisten> {
  return listen(event, (e) => {
    const value = read(e.payload);
    if (value !== WRONG_SHAPE) handler(value);
  });
}

/** Hears each move of this page's window: its new outer position. */
export function onMoved(handler: (position: PhysicalPosition) => void): Promise<Unlisten> {
  return onWindowEvent(WINDOW_MOVED_EVENT, readPosition, handler);
}

/** Hears each size change of this page's window: its new client size. */
export function onResized(handler: (size: PhysicalSize) => void): Promise<Unlisten> {
  return onWindowEvent(WINDOW_RESIZED_EVENT, readSize, handler);
}

/** Hears this page's window gaining (true) and losing (false) the keyboard focus. */
export function onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten> {
  return onWindowEvent(WINDOW_FOCUS_CHANGED_EVENT, readBoolean, handler);
}
