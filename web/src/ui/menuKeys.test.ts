import { describe, expect, it } from "vitest";
import { clampIntoWindow, menuIndexForKey } from "./menuKeys";

describe("menuIndexForKey", () => {
  const cases: Array<[string, number, number, number | undefined]> = [
    ["ArrowDown", 0, 3, 1],
    ["ArrowDown", 2, 3, 0],
    ["ArrowDown", -1, 3, 0],
    ["ArrowUp", 1, 3, 0],
    ["ArrowUp", 0, 3, 2],
    ["ArrowUp", -1, 3, 2],
    ["Home", 2, 3, 0],
    ["End", 0, 3, 2],
    ["Enter", 0, 3, undefined],
    ["ArrowDown", 0, 0, undefined],
  ];
  for (const [key, current, count, next] of cases) {
    it(`${key} from ${current} of ${count} → ${String(next)}`, () => expect(menuIndexForKey(key, current, count)).toBe(next));
  }
});

describe("clampIntoWindow", () => {
  const view = { width: 1000, height: 700 };
  const size = { width: 204 - 4, height: 204 - 4 };
  const cases: Array<[string, number, number, { left: number; top: number }]> = [
    ["inside stays", 100, 100, { left: 100, top: 100 }],
    ["bottom-right corner stays 4 px inside", 999, 699, { left: 796, top: 496 }],
    ["negative is pulled in", -50, -50, { left: 4, top: 4 }],
  ];
  for (const [name, x, y, expected] of cases) it(name, () => expect(clampIntoWindow(x, y, size, 4, view)).toEqual(expected));

  it("a window smaller than the box keeps the margin at the left and top", () => {
    expect(clampIntoWindow(50, 50, size, 4, { width: 100, height: 100 })).toEqual({ left: 4, top: 4 });
  });
});
