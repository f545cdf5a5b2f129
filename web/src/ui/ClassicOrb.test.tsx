import { cleanup, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it } from "vitest";
import { ClassicOrb, orbVisualState } from "./ClassicOrb";

afterEach(cleanup);

describe("orbVisualState", () => {
  const cases: Array<[string | undefined, string]> = [
    ["idle", "idle"],
    ["listening", "listening"],
    ["thinking", "thinking"],
    ["speaking", "speaking"],
    ["muted", "muted"],
    ["error", "error"],
    ["offline", "muted"],
    ["Thinking", "idle"],
    ["", "idle"],
    [undefined, "idle"],
  ];
  for (const [state, visual] of cases) {
    it(`${String(state)} draws ${visual}`, () => {
      expect(orbVisualState(state)).toBe(visual);
    });
  }
});

describe("ClassicOrb", () => {
  it("draws the 64-unit canvas at the requested size, 64 by default", () => {
    const { container } = render(() => (
      <>
        <ClassicOrb state="thinking" size={24} />
        <ClassicOrb />
      </>
    ));
    const [small, plain] = [...container.querySelectorAll("svg")];
    expect(small!.getAttribute("viewBox")).toBe("0 0 64 64");
    expect(small!.getAttribute("width")).toBe("24");
    expect(small!.getAttribute("aria-label")).toBe("Kavo");
    expect(plain!.getAttribute("width")).toBe("64");
  });

  it("gives each orb its own gradient ids", () => {
    const { container } = render(() => (
      <>
        <ClassicOrb state="thinking" />
        <ClassicOrb state="thinking" />
      </>
    ));
    const ids = [...container.querySelectorAll("radialGradient")].map((g) => g.id);
    expect(ids).toHaveLength(4);
    expect(new Set(ids).size).toBe(4);
    const glow = container.querySelectorAll(".ko-ring-glow");
    expect(glow[0]!.getAttribute("fill")).toBe(`url(#${ids[0]})`);
    expect(glow[1]!.getAttribute("fill")).toBe(`url(#${ids[2]})`);
  });

  it("offline draws the muted orb with a dimmed ring", () => {
    const { container } = render(() => <ClassicOrb state="offline" />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("class")).toBe("ko-orb ko-no-breath");
    expect(svg.querySelector(".ko-ring")!.getAttribute("stroke-opacity")).toBe("0.45");
    expect(svg.querySelector(".ko-ring-glow")).toBeNull();
    expect(svg.style.getPropertyValue("--ko-ring-opacity")).toBe("0.45");
  });

  it("thinking draws three dots and the sparkle; an unknown state the idle core", () => {
    const { container } = render(() => (
      <>
        <ClassicOrb state="thinking" />
        <ClassicOrb state="bogus" />
      </>
    ));
    const [thinking, unknown] = [...container.querySelectorAll("svg")];
    expect(thinking!.querySelectorAll(".ko-thinking-dot")).toHaveLength(3);
    expect(thinking!.querySelector(".ko-sparkle-spin path")).not.toBeNull();
    expect(thinking!.querySelectorAll(".ko-speck")).toHaveLength(4);
    expect(unknown!.querySelector(".ko-thinking-dots")).toBeNull();
    expect(unknown!.querySelector("circle.ko-core")!.getAttribute("r")).toBe("8");
    expect(unknown!.getAttribute("class")).toBe("ko-orb");
  });
});
