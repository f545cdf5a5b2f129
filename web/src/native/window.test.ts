import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, rejection } from "./fakeShell";
import type { WindowLabel } from "./shellBridge";
import {
  BROWSER_PANE_LABEL,
  currentWindow,
  cursorPosition,
  findWindow,
  onFocusChanged,
  onMoved,
  onResized,
  windowLabels,
  windowWithLabel,
  type ShellWindow,
} from "./window";

const PRIMARY = { name: "FAKE-1", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };

describe("window wrappers inside the shell", () => {
  let fake: FakeShell;

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
  });
  afterEach(() => fake.uninstall());

  it("reads the window's state and sends the label only for another window", async () => {
    const main = currentWindow();
    const popup = windowWithLabel("popup");
    const cases: Array<{ call: () => Promise<unknown>; cmd: string; args: object; answer: unknown }> = [
      { call: () => main.outerPosition(), cmd: "outer_position", args: {}, answer: { x: 0, y: 0 } },
      { call: () => main.innerPosition(), cmd: "inner_position", args: {}, answer: { x: 0, y: 37 } },
      { call: () => main.outerSize(), cmd: "outer_size", args: {}, answer: { width: 1920, height: 1054 } },
      { call: () => main.innerSize(), cmd: "inner_size", args: {}, answer: { width: 1920, height: 1017 } },
      { call: () => main.scaleFactor(), cmd: "scale_factor", args: {}, answer: 1 },
      { call: () => main.isMaximized(), cmd: "is_maximized", args: {}, answer: true },
      { call: () => main.isFocused(), cmd: "is_focused", args: {}, answer: true },
      { call: () => main.primaryMonitor(), cmd: "primary_monitor", args: {}, answer: PRIMARY },
      { call: () => main.availableMonitors(), cmd: "available_monitors", args: {}, answer: [PRIMARY] },
      { call: () => popup.outerPosition(), cmd: "outer_position", args: { label: "popup" }, answer: { x: 1470, y: 540 } },
      { call: () => popup.isFocused(), cmd: "is_focused", args: { label: "popup" }, answer: false },
      { call: () => popup.isMinimized(), cmd: "is_minimized", args: { label: "popup" }, answer: false },
      { call: () => popup.currentMonitor(), cmd: "current_monitor", args: { label: "popup" }, answer: PRIMARY },
      {
        call: () => windowWithLabel(BROWSER_PANE_LABEL).isVisible(),
        cmd: "is_visible",
        args: { label: "kavo-browser-pane" },
        answer: false,
      },
      { call: () => cursorPosition(), cmd: "cursor_position", args: {}, answer: { x: 960, y: 540 } },
      { call: () => windowLabels(), cmd: "get_all_windows", args: {}, answer: ["main", "popup", "kavo-browser-pane"] },
    ];
    for (const c of cases) {
      fake.invokes.length = 0;
      await expect(c.call(), c.cmd).resolves.toEqual(c.answer);
      expect(fake.invokes).toEqual([{ windowLabel: "main", cmd: `plugin:window|${c.cmd}`, args: c.args }]);
    }
  });

  it("the current monitor is the one under the window, with its own scale", async () => {
    const second = { name: "FAKE-2", position: { x: 1920, y: 0 }, size: { width: 2560, height: 1440 }, scaleFactor: 1.5 };
    fake.windows.monitors.push({ ...second, primary: false });
    const popup = windowWithLabel("popup");
    await popup.setPosition({ x: 2000, y: 100 });
    await expect(popup.currentMonitor()).resolves.toEqual(second);
    await expect(popup.primaryMonitor()).resolves.toEqual(PRIMARY);
  });

  it("changes the window's state with the value the shell reads", async () => {
    const pane = windowWithLabel(BROWSER_PANE_LABEL);
    const cases: Array<{ call: () => Promise<void>; cmd: string; args: object; check: () => void }> = [
      {
        call: () => pane.setPosition({ x: 115, y: 80 }),
        cmd: "set_position",
        args: { label: "kavo-browser-pane", value: { x: 115, y: 80 } },
        check: () => expect(fake.windows.get(BROWSER_PANE_LABEL).position).toEqual({ x: 115, y: 80 }),
      },
      {
        call: () => pane.setSize({ width: 600, height: 450 }),
        cmd: "set_size",
        args: { label: "kavo-browser-pane", value: { width: 600, height: 450 } },
        check: () => expect(fake.windows.get(BROWSER_PANE_LABEL).size).toEqual({ width: 600, height: 450 }),
      },
      {
        call: () => pane.show(),
        cmd: "show",
        args: { label: "kavo-browser-pane" },
        check: () => expect(fake.windows.get(BROWSER_PANE_LABEL).visible).toBe(true),
      },
      {
        call: () => pane.hide(),
        cmd: "hide",
        args: { label: "kavo-browser-pane" },
        check: () => expect(fake.windows.get(BROWSER_PANE_LABEL).visible).toBe(false),
      },
      {
        call: () => currentWindow().unminimize(),
        cmd: "unminimize",
        args: {},
        check: () => expect(fake.windows.get("main").minimized).toBe(false),
      },
    ];
    for (const c of cases) {
      fake.invokes.length = 0;
      await expect(c.call(), c.cmd).resolves.toBeUndefined();
      expect(fake.invokes).toEqual([{ windowLabel: "main", cmd: `plugin:window|${c.cmd}`, args: c.args }]);
      c.check();
    }

    fake.install("popup");
    await currentWindow().startDragging();
    await currentWindow().setIgnoreCursorEvents(true);
    expect(fake.invokes.slice(-2).map((i) => i.args)).toEqual([{}, { value: true }]);
    expect(fake.windows.get("popup")).toMatchObject({ drags: 1, ignoreCursorEvents: true });
  });

  it("focuses only a window that is shown and not minimised", async () => {
    fake.windows.get("popup").minimized = true;
    await windowWithLabel("popup").setFocus();
    expect(fake.windows.get("popup").focused).toBe(false);
    await windowWithLabel("popup").unminimize();
    await windowWithLabel("popup").setFocus();
    expect(fake.windows.get("popup").focused).toBe(true);
    expect(fake.windows.get("main").focused).toBe(false);
  });

  it("refuses what the calling window's grant does not name, whatever window it addresses", async () => {
    // caller, target, the call, and the operation when the caller's grant does not name it
    const cases: Array<[WindowLabel, string, (w: ShellWindow) => Promise<unknown>, string?]> = [
      ["popup", "main", (w) => w.hide(), "hide"],
      ["popup", "popup", (w) => w.show(), "show"],
      ["popup", "popup", (w) => w.setSize({ width: 10, height: 10 }), "set_size"],
      ["popup", "main", (w) => w.setFocus(), "set_focus"],
      ["main", "main", (w) => w.startDragging(), "start_dragging"],
      ["main", "popup", (w) => w.setIgnoreCursorEvents(true), "set_ignore_cursor_events"],
      ["popup", "main", (w) => w.setPosition({ x: 5, y: 6 })],
      ["main", "popup", (w) => w.setPosition({ x: 7, y: 8 })],
      ["popup", "popup", (w) => w.outerSize()],
    ];
    for (const [caller, target, call, refused] of cases) {
      fake.install(caller);
      const result = call(windowWithLabel(target));
      if (refused) expect(await rejection(result)).toBe(`Command plugin:window|${refused} not allowed by ACL`);
      else await result;
    }
    expect(fake.windows.get("main").visible).toBe(true);
    expect(fake.windows.get("main").position).toEqual({ x: 5, y: 6 });
    expect(fake.windows.get("popup").position).toEqual({ x: 7, y: 8 });
    expect(fake.windows.get("main").drags).toBe(0);
  });

  it("passes the shell's own refusals on as they are", async () => {
    const cases: Array<{ call: () => Promise<unknown>; error: string }> = [
      { call: () => windowWithLabel("settings").show(), error: "window not found: settings" },
      { call: () => currentWindow().setSize({ width: 0, height: 300 }), error: "window size must not be zero" },
      {
        call: () => currentWindow().setPosition({ x: 10.5, y: 0 }),
        error: "invalid args `value`: invalid type: floating point `10.5`, expected i32",
      },
      {
        call: () => currentWindow().setSize({ width: -1, height: 300 }),
        error: "invalid args `value`: invalid value: integer `-1`, expected u32",
      },
    ];
    for (const c of cases) expect(await rejection(c.call())).toBe(c.error);
  });

  it("finds a window only when the shell has it", async () => {
    await expect(findWindow(BROWSER_PANE_LABEL)).resolves.toMatchObject({ label: "kavo-browser-pane" });
    fake.windows.windows.delete(BROWSER_PANE_LABEL);
    await expect(findWindow(BROWSER_PANE_LABEL)).resolves.toBeNull();
  });

  it("rejects an answer of the wrong shape with what was expected", async () => {
    const w = currentWindow();
    const monitor = { name: "M", position: { x: 0, y: 0 }, size: { width: 10, height: 10 }, scaleFactor: 1 };
    const position = "{x, y} in whole pixels";
    const size = "{width, height} in whole pixels";
    const cases: Array<{ cmd: string; answer: unknown; call: () => Promise<unknown>; expected: string }> = [
      { cmd: "outer_position", answer: { x: "1", y: 2 }, call: () => w.outerPosition(), expected: position },
      { cmd: "inner_position", answer: { x: 1.5, y: 2 }, call: () => w.innerPosition(), expected: position },
      { cmd: "outer_position", answer: null, call: () => w.outerPosition(), expected: position },
      { cmd: "inner_size", answer: { width: -4, height: 2 }, call: () => w.innerSize(), expected: size },
      { cmd: "outer_size", answer: [1920, 1080], call: () => w.outerSize(), expected: size },
      { cmd: "scale_factor", answer: 0, call: () => w.scaleFactor(), expected: "a scale factor above 0" },
      { cmd: "is_visible", answer: "true", call: () => w.isVisible(), expected: "a boolean" },
      {
        cmd: "current_monitor",
        answer: { ...monitor, scaleFactor: undefined },
        call: () => w.currentMonitor(),
        expected: "a monitor {name, position, size, scaleFactor} or null",
      },
      {
        cmd: "available_monitors",
        answer: [monitor, null],
        call: () => w.availableMonitors(),
        expected: "a list of monitors {name, position, size, scaleFactor}",
      },
      { cmd: "get_all_windows", answer: ["main", 2], call: () => windowLabels(), expected: "a list of window labels" },
      { cmd: "cursor_position", answer: {}, call: () => cursorPosition(), expected: position },
    ];
    for (const c of cases) {
      fake.handle(`plugin:window|${c.cmd}`, () => c.answer);
      expect(await rejection(c.call())).toBe(`unexpected answer of plugin:window|${c.cmd}: expected ${c.expected}`);
    }
    fake.handle("plugin:window|current_monitor", () => null);
    await expect(w.currentMonitor()).resolves.toBeNull();
  });
});

describe("window events", () => {
  let fake: FakeShell;

  beforeEach(() => {
    fake = new FakeShell();
  });
  afterEach(() => fake.uninstall());

  // Registers the three listeners in one window's page.
  async function pageOf(label: WindowLabel) {
    fake.install(label);
    const heard: unknown[] = [];
    const stops = [
      await onMoved((p) => heard.push(["moved", p])),
      await onResized((s) => heard.push(["resized", s])),
      await onFocusChanged((f) => heard.push(["focus", f])),
    ];
    return { heard, stop: () => stops.forEach((s) => s()) };
  }

  it("reach only the page of the window they happened to", async () => {
    const main = await pageOf("main");
    const popup = await pageOf("popup");
    await fake.windows.move("popup", { x: 100, y: 200 });
    await fake.windows.resize("main", { width: 1280, height: 720 });
    await fake.windows.focus("popup");
    expect(popup.heard).toEqual([
      ["moved", { x: 100, y: 200 }],
      ["focus", true],
    ]);
    expect(main.heard).toEqual([
      ["resized", { width: 1280, height: 720 }],
      ["focus", false],
    ]);
  });

  it("follow the shell's own moves and resizes, asked by any window", async () => {
    const popup = await pageOf("popup");
    fake.install("main");
    await windowWithLabel("popup").setPosition({ x: 10, y: 20 });
    await windowWithLabel("popup").setPosition({ x: 10, y: 20 });
    fake.install("popup");
    await currentWindow().setPosition({ x: 30, y: 40 });
    expect(popup.heard).toEqual([
      ["moved", { x: 10, y: 20 }],
      ["moved", { x: 30, y: 40 }],
    ]);
  });

  it("drop a payload of the wrong shape and keep listening", async () => {
    const main = await pageOf("main");
    const bad: Array<[string, unknown]> = [
      ["window://moved", { x: "1", y: 2 }],
      ["window://moved", null],
      ["window://resized", { width: 1.5, height: 2 }],
      ["window://resized", { height: 2 }],
      ["window://focus-changed", "true"],
      ["window://focus-changed", 1],
    ];
    for (const [event, payload] of bad) await fake.emitFromNative(event, payload, "main");
    expect(main.heard).toEqual([]);
    await fake.emitFromNative("window://moved", { x: -8, y: -8 }, "main");
    expect(main.heard).toEqual([["moved", { x: -8, y: -8 }]]);
  });

  it("stop when unlistened", async () => {
    const main = await pageOf("main");
    main.stop();
    await fake.windows.move("main", { x: 1, y: 1 });
    await fake.windows.blur("main");
    expect(main.heard).toEqual([]);
    expect(fake.listenerCount("main", "window://moved")).toBe(0);
  });
});

describe("window wrappers outside the shell", () => {
  it("answer null, do nothing and hear nothing", async () => {
    delete window.__KAVO_SHELL__;
    const w = windowWithLabel("popup");
    const getters = [
      w.outerPosition(),
      w.innerPosition(),
      w.outerSize(),
      w.innerSize(),
      w.scaleFactor(),
      w.currentMonitor(),
      w.primaryMonitor(),
      w.availableMonitors(),
      w.isVisible(),
      w.isMinimized(),
      w.isMaximized(),
      w.isFocused(),
      currentWindow().outerPosition(),
      cursorPosition(),
      windowLabels(),
      findWindow("popup"),
    ];
    for (const g of getters) await expect(g).resolves.toBeNull();
    const setters = [
      w.show(),
      w.hide(),
      w.setFocus(),
      w.unminimize(),
      w.setPosition({ x: 1, y: 2 }),
      w.setSize({ width: 1, height: 2 }),
      w.startDragging(),
      w.setIgnoreCursorEvents(false),
    ];
    for (const s of setters) await expect(s).resolves.toBeUndefined();
    for (const on of [onMoved, onResized, onFocusChanged]) {
      const stop = await on(() => {
        throw new Error("never called");
      });
      stop();
    }
  });
});
