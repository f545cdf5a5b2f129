import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import {
  focusHubWindow,
  getLogicalRect,
  moveOverlayToCorner,
  restoreOverlayWindowPosition,
  setOverlayInteractiveRect,
  startOverlayDrag,
} from "./overlayWindow";

let fake: FakeShell;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  fake = new FakeShell();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  fake.uninstall();
  vi.restoreAllMocks();
});

describe("overlay window helpers", () => {
  it("outside the shell do nothing, and the hub cannot be focused", async () => {
    await moveOverlayToCorner("top-left");
    await startOverlayDrag();
    await setOverlayInteractiveRect({ x: 1, y: 2, w: 3, h: 4 }, { w: 10, h: 10 }, false);
    await restoreOverlayWindowPosition();
    expect(await focusHubWindow("library")).toBe(false);
    expect(fake.invokes).toEqual([]);
  });

  it("send rounded rectangles, zeros for none, and warn on failure", async () => {
    fake.install("popup");
    const sent: unknown[] = [];
    fake.handle("set_overlay_interactive_rect", (args) => {
      sent.push(args);
      if (args.w === 7) throw "boom";
      return null;
    });
    await setOverlayInteractiveRect({ x: 1.4, y: 2.6, w: 30.5, h: 40.49 }, { w: 429.6, h: 520.2 }, true);
    await setOverlayInteractiveRect(null, undefined, false);
    await setOverlayInteractiveRect({ x: 0, y: 0, w: 7, h: 7 }, undefined, false);
    expect(sent).toEqual([
      { x: 1, y: 3, w: 31, h: 40, viewportW: 430, viewportH: 520, devBounds: true },
      { x: 0, y: 0, w: 0, h: 0, viewportW: null, viewportH: null, devBounds: false },
      { x: 0, y: 0, w: 7, h: 7, viewportW: null, viewportH: null, devBounds: false },
    ]);
    expect(warn).toHaveBeenCalledWith("[setOverlayInteractiveRect] invoke failed:", "boom");
  });

  it("a refused corner move and a refused hub focus are warnings, not failures", async () => {
    fake.install("popup");
    fake.handle("move_overlay_to_corner", () => {
      throw "popup window not found";
    });
    fake.handle("focus_hub_window", () => {
      throw "hub window 'main' not found";
    });
    await moveOverlayToCorner("bottom-left");
    expect(await focusHubWindow()).toBe(false);
    expect(String(warn.mock.calls[0]![0])).toContain("[moveOverlayToCorner]");
    expect(fake.invokes.find((i) => i.cmd === "focus_hub_window")!.args).toEqual({ target: null });
  });

  it("without a saved place the window goes to the chosen corner", async () => {
    fake.install("popup");
    const corners: unknown[] = [];
    fake.handle("move_overlay_to_corner", (args) => {
      corners.push(args);
      return null;
    });
    await restoreOverlayWindowPosition("top-left");
    expect(corners).toEqual([{ corner: "top-left" }]);
    fake.storage.setItem("kavo.overlay.popup_window_pos.v1", JSON.stringify({ x: 50, y: 60 }));
    await restoreOverlayWindowPosition("top-left");
    expect(corners).toHaveLength(1);
  });

  it("a stored position the clamp cannot handle is used as it is", async () => {
    fake.install("popup");
    fake.storage.setItem("kavo.overlay.popup_window_pos.v1", JSON.stringify({ x: 50, y: 60 }));
    fake.handle("clamp_overlay_position_to_screens", () => {
      throw "no";
    });
    await restoreOverlayWindowPosition();
    expect(fake.windows.get("popup").position).toEqual({ x: 50, y: 60 });
  });

  it("getLogicalRect: none for a missing or empty box", () => {
    const el = document.createElement("div");
    const cases: Array<[DOMRect | null, unknown]> = [
      [{ left: 1.5, top: 2.4, width: 10.6, height: 0.5 } as DOMRect, { x: 2, y: 2, w: 11, h: 1 }],
      [{ left: 1, top: 2, width: 0, height: 5 } as DOMRect, null],
      [{ left: 1, top: 2, width: 5, height: -1 } as DOMRect, null],
    ];
    for (const [box, want] of cases) {
      el.getBoundingClientRect = () => box!;
      expect(getLogicalRect(el)).toEqual(want);
    }
    expect(getLogicalRect(null)).toBeNull();
  });
});
