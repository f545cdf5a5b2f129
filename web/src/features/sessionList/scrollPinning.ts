// Keeps a transcript at its bottom until the user scrolls away from it.

export const STICK_TO_BOTTOM_PX = 48;
export const PROGRAMMATIC_SCROLL_TOLERANCE_PX = 1.5;
export const REMEMBERED_PROGRAMMATIC_POSITIONS = 4;
export const PIN_FOLLOW_FRAMES = 6;
export const PIN_TOLERANCE_PX = 1;

export function distanceFromBottom(top: number, scrollHeight: number, clientHeight: number): number {
  return scrollHeight - clientHeight - top;
}

export function isNearBottom(top: number, scrollHeight: number, clientHeight: number): boolean {
  return distanceFromBottom(top, scrollHeight, clientHeight) <= STICK_TO_BOTTOM_PX;
}

export interface ScrollPinning {
  pinned(): boolean;
  pin(): void;
  noteProgrammaticScroll(position: number): void;
  classifyScroll(top: number, scrollHeight: number, clientHeight: number): "programmatic" | "user";
}

export function createScrollPinning(): ScrollPinning {
  let pinned = true;
  let positions: number[] = [];
  return {
    pinned: () => pinned,
    pin: () => {
      pinned = true;
    },
    noteProgrammaticScroll: (position) => {
      positions = [...positions, position].slice(-REMEMBERED_PROGRAMMATIC_POSITIONS);
    },
    classifyScroll: (top, scrollHeight, clientHeight) => {
      if (positions.some((p) => Math.abs(p - top) <= PROGRAMMATIC_SCROLL_TOLERANCE_PX)) return "programmatic";
      positions = [];
      pinned = isNearBottom(top, scrollHeight, clientHeight);
      return "user";
    },
  };
}

/** The elements under `root` whose size changes move the transcript: boxes that pass `test`, or anything at `maxDepth`. */
export function collectResizeTargets(root: Element, test: (el: Element) => boolean, maxDepth = 4): Element[] {
  const out: Element[] = [];
  const walk = (parent: Element, depth: number) => {
    for (const child of Array.from(parent.children)) {
      if (depth >= maxDepth || test(child)) out.push(child);
      else walk(child, depth + 1);
    }
  };
  walk(root, 1);
  return out;
}

/** The chat's test: elements with a box of their own. */
export function hasOwnBox(el: Element): boolean {
  return getComputedStyle(el).display !== "contents";
}
