// The overlay window's placement over the native rows and the shell's window
// operations. Outside the desktop shell each helper does nothing.
import { hasNativeShell } from "../../native/bridge";
import {
  clampOverlayPositionToScreens,
  focusHubWindowCmd,
  moveOverlayToCornerCmd,
  setOverlayInteractiveRectCmd,
  type OverlayCorner,
} from "../../native/commands/overlay";
import { currentWindow, type PhysicalPosition } from "../../native/window";

export { hasNativeShell };

export const POPUP_WINDOW_POS_KEY = "kavo.overlay.popup_window_pos.v1";

export interface LogicalRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Viewport {
  w: number;
  h: number;
}

export async function moveOverlayToCorner(corner: OverlayCorner): Promise<void> {
  if (!hasNativeShell()) return;
  try {
    await moveOverlayToCornerCmd(corner);
  } catch (error) {
    console.warn("[moveOverlayToCorner] move_overlay_to_corner failed:", error);
  }
}

export async function startOverlayDrag(): Promise<void> {
  if (!hasNativeShell()) return;
  try {
    await currentWindow().startDragging();
  } catch (error) {
    console.warn("[startOverlayDrag] startDragging() failed:", error);
  }
}

function readStoredPosition(): PhysicalPosition | null {
  try {
    const text = localStorage.getItem(POPUP_WINDOW_POS_KEY);
    if (text === null) return null;
    const v = JSON.parse(text) as unknown;
    if (typeof v !== "object" || v === null) return null;
    const { x, y } = v as Record<string, unknown>;
    if (typeof x !== "number" || typeof y !== "number" || !Number.isFinite(x) || !Number.isFinite(y)) return null;
    return { x: Math.round(x), y: Math.round(y) };
  } catch {
    return null;
  }
}

/**
 * Puts the window back where the user left it, kept on a screen by the native side; with no
 * place saved, in the chosen `corner`.
 */
export async function restoreOverlayWindowPosition(corner?: OverlayCorner): Promise<void> {
  if (!hasNativeShell()) return;
  const stored = readStoredPosition();
  if (!stored) {
    if (corner) await moveOverlayToCorner(corner);
    return;
  }
  let target = stored;
  try {
    const size = await currentWindow().outerSize();
    if (size) target = await clampOverlayPositionToScreens(stored.x, stored.y, size.width, size.height);
  } catch {
    target = stored;
  }
  try {
    await currentWindow().setPosition(target);
  } catch {
    // Placement is a convenience.
  }
}

export async function saveOverlayWindowPosition(position?: PhysicalPosition): Promise<void> {
  if (!hasNativeShell()) return;
  try {
    const p = position ?? (await currentWindow().outerPosition());
    if (p) localStorage.setItem(POPUP_WINDOW_POS_KEY, JSON.stringify({ x: p.x, y: p.y }));
  } catch {
    // As above.
  }
}

export function getLogicalRect(el: Element | null | undefined): LogicalRect | null {
  if (!el) return null;
  const box = el.getBoundingClientRect();
  if (!(box.width > 0) || !(box.height > 0)) return null;
  return { x: Math.round(box.left), y: Math.round(box.top), w: Math.round(box.width), h: Math.round(box.height) };
}

export async function setOverlayInteractiveRect(
  rect: LogicalRect | null,
  viewport: Viewport | undefined,
  devBounds: boolean,
): Promise<void> {
  if (!hasNativeShell()) return;
  const r = rect ?? { x: 0, y: 0, w: 0, h: 0 };
  try {
    await setOverlayInteractiveRectCmd({
      x: Math.round(r.x),
      y: Math.round(r.y),
      w: Math.round(r.w),
      h: Math.round(r.h),
      viewportW: viewport ? Math.round(viewport.w) : null,
      viewportH: viewport ? Math.round(viewport.h) : null,
      devBounds,
    });
  } catch (error) {
    console.warn("[setOverlayInteractiveRect] invoke failed:", error);
  }
}

export async function focusHubWindow(target?: string | null): Promise<boolean> {
  if (!hasNativeShell()) {
    console.warn("[focusHubWindow] outside the desktop shell");
    return false;
  }
  try {
    await focusHubWindowCmd(target ?? null);
    return true;
  } catch (error) {
    console.warn("[focusHubWindow] focus_hub_window failed:", error);
    return false;
  }
}
