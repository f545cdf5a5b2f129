import { describe, expect, it } from "vitest";
import { windowMode } from "./windowMode";

describe("windowMode", () => {
  const cases: Array<{ search: string; mode: "hub" | "overlay" }> = [
    { search: "?mode=overlay", mode: "overlay" },
    { search: "?mode=Overlay", mode: "hub" },
    { search: "?mode=", mode: "hub" },
    { search: "", mode: "hub" },
    { search: "?mode=hub", mode: "hub" },
    { search: "?mode=junk", mode: "hub" },
    { search: "?demo=1&mode=overlay", mode: "overlay" },
    { search: "?mode=overlay%20", mode: "hub" },
  ];
  for (const c of cases) {
    it(`"${c.search}" gives ${c.mode}`, () => {
      expect(windowMode(c.search)).toBe(c.mode);
    });
  }

  it("reads the page address by default", () => {
    window.history.replaceState(null, "", "/index.html?mode=overlay");
    expect(windowMode()).toBe("overlay");
    window.history.replaceState(null, "", "/index.html");
    expect(windowMode()).toBe("hub");
  });
});
