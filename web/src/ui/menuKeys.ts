// Keyboard and placement rules shared by every menu and popover.

/** A box of the given size placed at (x, y), kept `margin` px inside the window. */
export function clampIntoWindow(
  x: number,
  y: number,
  size: { width: number; height: number },
  margin: number,
  viewport: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(margin, Math.min(x, viewport.width - size.width - margin)),
    top: Math.max(margin, Math.min(y, viewport.height - size.height - margin)),
  };
}

export function windowViewport(): { width: number; height: number } {
  return { width: globalThis.innerWidth ?? 0, height: globalThis.innerHeight ?? 0 };
}

/** The index a navigation key moves to among `count` items (wrapping), or undefined for other keys. */
export function menuIndexForKey(key: string, current: number, count: number): number | undefined {
  if (count <= 0) return undefined;
  switch (key) {
    case "ArrowDown":
      return current < 0 || current >= count - 1 ? 0 : current + 1;
    case "ArrowUp":
      return current <= 0 ? count - 1 : current - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return undefined;
  }
}

export const MENU_ITEM_SELECTOR = '[role="menuitem"]:not([disabled]):not([aria-disabled="true"])';

/** Moves the focus among the enabled items of a menu for a navigation key; true when the key was used. */
export function moveMenuFocus(menu: HTMLElement, key: string, selector = MENU_ITEM_SELECTOR): boolean {
  const items = [...menu.querySelectorAll<HTMLElement>(selector)];
  const current = items.indexOf(document.activeElement as HTMLElement);
  const next = menuIndexForKey(key, current, items.length);
  if (next === undefined) return false;
  items[next]!.focus();
  return true;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hasAttribute("inert"));
}
