import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clampPaneWidth, createResizablePane, parseStoredWidth, type ResizablePane } from "./resizablePane";

const SIDEBAR = { min: 180, max: 400, reserve: 488 };
const KEY = "test-pane-width";

describe("clampPaneWidth", () => {
  const cases: Array<[number, number, number]> = [
    // value, window width, width
    [999, 1200, 400],
    [999, 700, 212],
    [100, 1200, 180],
    [250, 1200, 250],
    // The window leaves less than the minimum: the minimum holds.
    [250, 600, 180],
    [999, 480, 180],
    [999, 0, 180],
  ];
  for (const [value, windowWidth, width] of cases) {
    it(`${value} on a ${windowWidth} px window → ${width}`, () => expect(clampPaneWidth(value, SIDEBAR, windowWidth)).toBe(width));
  }
});

describe("parseStoredWidth", () => {
  const cases: Array<[string | null, number | null]> = [
    ["999", 400],
    ["250", 250],
    ["250.7px", 250],
    ["  300", 300],
    ["abc", null],
    ["", null],
    [null, null],
  ];
  for (const [text, width] of cases) it(`${JSON.stringify(text)} → ${String(width)}`, () => expect(parseStoredWidth(text, SIDEBAR, 1200)).toBe(width));
});

describe("createResizablePane", () => {
  let windowWidth = 1200;
  beforeEach(() => {
    localStorage.clear();
    windowWidth = 1200;
  });
  afterEach(cleanup);

  function mount(): { pane: ResizablePane; handle: HTMLElement } {
    let pane!: ResizablePane;
    const view = render(() => {
      pane = createResizablePane({ ...SIDEBAR, storageKey: KEY, windowWidth: () => windowWidth });
      return <div data-testid="handle" {...pane.handleProps(260)} />;
    });
    return { pane, handle: view.getByTestId("handle") };
  }

  it("starts without a width when nothing is stored, and with the clamped stored one otherwise", () => {
    expect(mount().pane.width()).toBeNull();
    cleanup();
    localStorage.setItem(KEY, "999");
    expect(mount().pane.width()).toBe(400);
  });

  it("steps 20 px per arrow key from the default, Home and End go to the limits, each key stores", () => {
    const { pane, handle } = mount();
    const steps: Array<[string, number]> = [
      ["ArrowRight", 280],
      ["ArrowLeft", 260],
      ["Home", 180],
      ["ArrowLeft", 180],
      ["End", 400],
      ["ArrowRight", 400],
    ];
    for (const [key, width] of steps) {
      fireEvent.keyDown(handle, { key });
      expect([key, pane.width(), localStorage.getItem(KEY)]).toEqual([key, width, String(width)]);
    }
    expect(handle.getAttribute("aria-valuenow")).toBe("400");
    expect(handle.getAttribute("aria-valuemin")).toBe("180");
  });

  it("drags with the pointer, turns text selection off meanwhile and stores on release", () => {
    const { pane, handle } = mount();
    fireEvent.mouseDown(handle, { clientX: 300 });
    expect(pane.dragging()).toBe(true);
    expect(document.body.style.userSelect).toBe("none");
    fireEvent.mouseMove(document, { clientX: 350 });
    expect(pane.width()).toBe(310);
    fireEvent.mouseMove(document, { clientX: 900 });
    expect(pane.width()).toBe(400);
    expect(localStorage.getItem(KEY)).toBeNull();
    fireEvent.mouseUp(document);
    expect(pane.dragging()).toBe(false);
    expect(document.body.style.userSelect).toBe("");
    expect(localStorage.getItem(KEY)).toBe("400");
  });

  it("clamps a set width again when the window shrinks", () => {
    const { pane, handle } = mount();
    fireEvent.keyDown(handle, { key: "End" });
    windowWidth = 700;
    window.dispatchEvent(new Event("resize"));
    expect(pane.width()).toBe(212);
    windowWidth = 300;
    window.dispatchEvent(new Event("resize"));
    expect(pane.width()).toBe(180);
  });
});
