import { describe, expect, it } from "vitest";
import { clampChat, clampLeft, columnResetKey, initialWidths, reclampWidths, widthForDrag, widthForKey } from "./columns";

describe("column clamps", () => {
  const cases: Array<[string, () => number, number]> = [
    ["left(360) on 1000 px with the chat at its minimum", () => clampLeft(360, 1000), 344],
    ["chat(640) on 1000 px with the left at its minimum", () => clampChat(640, 1000), 484],
    ["left below its minimum", () => clampLeft(100, 1600), 180],
    ["left above its maximum", () => clampLeft(900, 1600), 360],
    ["chat below its minimum", () => clampChat(100, 1600), 320],
    ["chat above its maximum", () => clampChat(900, 1600), 640],
    // The chat leaves the middle its 320 px beside a wide left column.
    ["chat(640) on 1120 px beside a 360 px left", () => clampChat(640, 1120, 360), 424],
    ["left(360) on 1120 px beside a 640 px chat", () => clampLeft(360, 1120, 640), 180],
    ["a window too narrow for both minimums keeps the minimum", () => clampChat(500, 700, 360), 320],
  ];
  for (const [name, run, expected] of cases) it(name, () => expect(run()).toBe(expected));

  it("keeps the middle column at 320 px or more after any drag of either handle on the smallest hub", () => {
    const W = 1120;
    let widths = { left: 232, chat: 420 };
    for (const x of [-400, 0, 300, 800]) {
      widths = { ...widths, chat: widthForDrag("chat", widths.chat, 500, x, widths, W) };
      expect(W - widths.left - widths.chat - 16).toBeGreaterThanOrEqual(320);
      widths = { ...widths, left: widthForDrag("left", widths.left, 100, x, widths, W) };
      expect(W - widths.left - widths.chat - 16).toBeGreaterThanOrEqual(320);
    }
  });
});

describe("stored widths", () => {
  const cases: Array<[string | null, string | null, number, { left: number; chat: number }]> = [
    [null, null, 1600, { left: 232, chat: 420 }],
    ["abc", "100", 1600, { left: 232, chat: 320 }],
    ["300px", "500.9", 1600, { left: 300, chat: 500 }],
    ["360", "640", 1120, { left: 360, chat: 424 }],
  ];
  for (const [left, chat, W, expected] of cases) {
    it(`reads ${JSON.stringify(left)} / ${JSON.stringify(chat)} on ${W} px`, () => expect(initialWidths(left, chat, W)).toEqual(expected));
  }
});

describe("handle keys", () => {
  const widths = { left: 232, chat: 420 };
  const cases: Array<["left" | "chat", string, number | undefined]> = [
    ["left", "ArrowLeft", 212],
    ["left", "ArrowRight", 252],
    ["left", "Home", 180],
    ["left", "End", 360],
    ["chat", "ArrowLeft", 440],
    ["chat", "ArrowRight", 400],
    ["chat", "Home", 320],
    ["chat", "End", 640],
    ["chat", "Enter", undefined],
  ];
  for (const [side, key, expected] of cases) it(`${side} ${key}`, () => expect(widthForKey(side, key, widths, 1600)).toBe(expected));

  it("sets 640 on End even on a narrow window; the next resize clamps it", () => {
    const end = widthForKey("chat", "End", widths, 1000)!;
    expect(end).toBe(640);
    expect(reclampWidths({ left: 232, chat: end }, 1000)).toEqual({ left: 232, chat: 432 });
  });

  it("grows the chat when its handle is dragged to the left", () => {
    expect(widthForDrag("chat", 420, 800, 700, widths, 1600)).toBe(520);
    expect(widthForDrag("left", 232, 240, 300, widths, 1600)).toBe(292);
  });
});

it("resets the columns per session and game", () => {
  expect(columnResetKey("s1", "wow")).toBe("s1|wow");
  expect(columnResetKey("s1", null)).toBe("s1|");
  expect(columnResetKey(undefined, undefined)).toBe("|");
});
