// Where the game actions menu opens: under its anchor, right edges aligned, above it when
// there is no room below, and always 8 px inside the window.

export const MENU_GAP = 6;
export const MENU_MARGIN = 8;
/** The size a menu is placed with before it was measured. */
export const MENU_DEFAULT_SIZE = { width: 200, height: 200 };
/** The rename popover's size before it was measured. */
export const RENAME_DEFAULT_SIZE = { width: 260, height: 132 };
export const RENAME_MARGIN = 8;

export interface AnchorRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface BoxSize {
  width: number;
  height: number;
}

export function placeActionsMenu(anchor: AnchorRect, size: BoxSize, viewport: BoxSize): { left: number; top: number } {
  let top = anchor.bottom + MENU_GAP;
  let left = anchor.right - size.width;
  if (top + size.height > viewport.height - MENU_MARGIN) top = Math.max(MENU_MARGIN, anchor.top - size.height - MENU_GAP);
  if (left < MENU_MARGIN) left = MENU_MARGIN;
  if (left + size.width > viewport.width - MENU_MARGIN) left = Math.max(MENU_MARGIN, viewport.width - size.width - MENU_MARGIN);
  return { left, top };
}

/** A measured size, or the default while the box has no layout yet. */
export function measuredSize(el: HTMLElement | undefined, fallback: BoxSize): BoxSize {
  const width = el?.offsetWidth ?? 0;
  const height = el?.offsetHeight ?? 0;
  return width > 0 && height > 0 ? { width, height } : fallback;
}

export function rectOf(el: Element): AnchorRect {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}
