import { describe, expect, it } from "vitest";
import { MENU_DEFAULT_SIZE, measuredSize, placeActionsMenu, type AnchorRect } from "./menuPlacement";

// A 28 px menu button whose top-left corner is at (x, y).
const button = (x: number, y: number): AnchorRect => ({ left: x, top: y, right: x + 28, bottom: y + 28 });
const wide = { width: 1360, height: 860 };

describe("placeActionsMenu", () => {
  const cases: Array<[string, AnchorRect, { width: number; height: number }, { width: number; height: number }, { left: number; top: number }]> = [
    ["room below: under the anchor, right edges aligned", button(400, 100), MENU_DEFAULT_SIZE, wide, { left: 228, top: 134 }],
    ["bottom-right corner: above the anchor, pushed left to keep 8 px", button(1330, 820), MENU_DEFAULT_SIZE, wide, { left: 1152, top: 614 }],
    ["exactly fitting below stays below", button(400, 258), MENU_DEFAULT_SIZE, { width: 1360, height: 500 }, { left: 228, top: 292 }],
    ["one pixel short below goes above", button(400, 259), MENU_DEFAULT_SIZE, { width: 1360, height: 500 }, { left: 228, top: 53 }],
    ["near the left edge: held 8 px in", button(20, 100), MENU_DEFAULT_SIZE, wide, { left: 8, top: 134 }],
    ["a measured menu is placed by its own size", button(1330, 820), { width: 240, height: 320 }, wide, { left: 1112, top: 494 }],
    ["a window smaller than the menu: the top-left margin wins", button(20, 100), MENU_DEFAULT_SIZE, { width: 180, height: 150 }, { left: 8, top: 8 }],
    ["a short window with the anchor low: above, never past the top", button(100, 120), MENU_DEFAULT_SIZE, { width: 400, height: 160 }, { left: 8, top: 8 }],
  ];
  for (const [name, anchor, size, viewport, want] of cases) {
    it(name, () => {
      const got = placeActionsMenu(anchor, size, viewport);
      expect(got).toEqual(want);
      if (viewport.width >= size.width + 16) expect(got.left + size.width).toBeLessThanOrEqual(viewport.width - 8);
    });
  }
});

describe("measuredSize", () => {
  it("keeps the default until the box has a layout", () => {
    expect(measuredSize(undefined, MENU_DEFAULT_SIZE)).toEqual(MENU_DEFAULT_SIZE);
    const el = document.createElement("div");
    expect(measuredSize(el, MENU_DEFAULT_SIZE)).toEqual(MENU_DEFAULT_SIZE);
    Object.defineProperty(el, "offsetWidth", { value: 212 });
    Object.defineProperty(el, "offsetHeight", { value: 180 });
    expect(measuredSize(el, MENU_DEFAULT_SIZE)).toEqual({ width: 212, height: 180 });
  });
});
