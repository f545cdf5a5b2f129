import { cleanup, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it } from "vitest";
import { createSignal } from "solid-js";
import { CheckZoneGlyph } from "./CheckZoneGlyph";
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

describe("ClassicOrb layers per state", () => {
  // What each state draws: core, orbit mark, and whether the glow, orbit arc and glitch exist.
  const cases: Array<{
    state: string;
    core: string;
    orbit: string | null;
    glow: boolean;
    arc: boolean;
    glitch: boolean;
    calm: boolean;
  }> = [
    { state: "idle", core: "circle.ko-core", orbit: ".ko-orbit-dot", glow: true, arc: true, glitch: false, calm: false },
    { state: "listening", core: ".ko-wave-core", orbit: ".ko-mic-counter .ko-mic", glow: true, arc: true, glitch: false, calm: false },
    { state: "thinking", core: ".ko-thinking-dots", orbit: ".ko-sparkle-spin", glow: true, arc: true, glitch: false, calm: false },
    { state: "speaking", core: ".ko-wave-core", orbit: ".ko-emitter", glow: true, arc: true, glitch: false, calm: false },
    { state: "muted", core: "circle.ko-core", orbit: ".ko-mic-slash", glow: false, arc: false, glitch: false, calm: true },
    { state: "error", core: "text.ko-core", orbit: null, glow: false, arc: false, glitch: true, calm: true },
    { state: "offline", core: "circle.ko-core", orbit: ".ko-mic-slash", glow: false, arc: false, glitch: false, calm: true },
  ];
  for (const c of cases) {
    it(c.state, () => {
      const { container } = render(() => <ClassicOrb state={c.state} />);
      const svg = container.querySelector("svg")!;
      expect(svg.querySelector(c.core), "core").not.toBeNull();
      expect(svg.querySelectorAll(".ko-core")).toHaveLength(1);
      if (c.orbit) expect(svg.querySelector(`.ko-orbit-group ${c.orbit}`), "orbit mark").not.toBeNull();
      else expect(svg.querySelector(".ko-orbit-group")).toBeNull();
      expect(svg.querySelector(".ko-ring-glow") !== null).toBe(c.glow);
      expect(svg.querySelector(".ko-orbit-arc") !== null).toBe(c.arc);
      expect(svg.querySelector(".ko-cine") !== null).toBe(c.glitch);
      expect(svg.classList.contains("ko-no-breath")).toBe(c.calm);
    });
  }

  it("speaking and listening draw seven centred bars", () => {
    const { container } = render(() => <ClassicOrb state="speaking" />);
    const xs = [...container.querySelectorAll(".ko-wave-bar")].map((b) => Number(b.getAttribute("x")));
    expect(xs).toHaveLength(7);
    const last = xs[6]! + 1.5;
    expect(xs[0]! + last).toBeCloseTo(64, 6);
  });

  it("glyph glow follows the state the orb was created in", () => {
    const [state, setState] = createSignal<string>("speaking");
    const { container } = render(() => <ClassicOrb state={state()} />);
    const bar = () => container.querySelector(".ko-wave-bar")!;
    // Created speaking: no glow, bars in the state colour.
    expect(bar().getAttribute("fill")).toContain("--skin-orb-color-speaking");
    setState("listening");
    expect(bar().getAttribute("fill")).toContain("--skin-orb-color-glyph-white");
    expect((container.querySelector(".ko-wave-core") as SVGElement).style.filter).toBe("");

    const created = render(() => <ClassicOrb state="listening" />);
    const core = created.container.querySelector(".ko-wave-core") as SVGElement;
    expect(core.style.filter).toContain("drop-shadow");
  });

  it("the error glitch holds its bars at hours 1, 7 and 9", () => {
    const { container } = render(() => <ClassicOrb state="error" />);
    expect(container.querySelectorAll(".ko-cine-b1 rect")).toHaveLength(3);
    expect(container.querySelectorAll(".ko-cine-b7 rect")).toHaveLength(1);
    expect(container.querySelectorAll(".ko-cine-b9 rect")).toHaveLength(2);
    const seven = container.querySelector(".ko-cine-b7 rect")!;
    // Hour 7 sits at 120 degrees on the ring: (32 + 22 cos 120°, 32 + 22 sin 120°), less half the bar.
    expect(Number(seven.getAttribute("x"))).toBeCloseTo(32 - 11 - 3.9, 6);
    expect(Number(seven.getAttribute("y"))).toBeCloseTo(32 + 22 * Math.sin((2 * Math.PI) / 3) - 0.7, 6);
    expect(container.querySelectorAll(".ko-cine-txt-cyan, .ko-cine-txt-pink")).toHaveLength(2);
  });
});

describe("CheckZoneGlyph", () => {
  const cases: Array<{ size: number; stroke: number }> = [
    { size: 64, stroke: 2.56 },
    { size: 20, stroke: 1 },
  ];
  for (const c of cases) {
    it(`size ${c.size}`, () => {
      const { container } = render(() => <CheckZoneGlyph size={c.size} />);
      const svg = container.querySelector("svg")!;
      expect(svg.getAttribute("aria-hidden")).toBe("true");
      expect(svg.getAttribute("focusable")).toBe("false");
      const rect = svg.querySelector("rect")!;
      expect(Number(rect.getAttribute("stroke-width"))).toBeCloseTo(c.stroke, 6);
      expect(Number(rect.getAttribute("x"))).toBeCloseTo(c.stroke / 2 + 1, 6);
      expect(Number(rect.getAttribute("rx"))).toBeCloseTo(0.22 * c.size, 6);
    });
  }
});

describe("ClassicOrb motion preference", () => {
  const cases: Array<{ state: string; reduce: boolean; animations: number }> = [
    // speaking: one orbit rotation and two animations per emitter arc
    { state: "speaking", reduce: false, animations: 7 },
    { state: "speaking", reduce: true, animations: 0 },
    // the resting looks' orbit is drawn by the page's clock
    { state: "idle", reduce: false, animations: 0 },
    { state: "listening", reduce: false, animations: 1 },
  ];
  for (const c of cases) {
    it(`${c.state}, reduced motion ${c.reduce}`, () => {
      const original = window.matchMedia;
      window.matchMedia = ((q: string) => ({ matches: c.reduce && q.includes("reduce"), media: q })) as typeof window.matchMedia;
      try {
        const { container } = render(() => <ClassicOrb state={c.state} />);
        expect(container.querySelectorAll("animateTransform, animate")).toHaveLength(c.animations);
      } finally {
        window.matchMedia = original;
      }
    });
  }
});
