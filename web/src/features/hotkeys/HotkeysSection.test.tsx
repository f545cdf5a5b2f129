import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { DEFAULT_HOTKEY_PREFS, HOTKEY_PREFS_STORAGE_KEY, type HotkeyAction } from "./hotkeyCombo";
import { HotkeysSection } from "./HotkeysSection";
import { hotkeyPrefs, reloadHotkeyPrefs, setHotkeyRemoteApplyError } from "./hotkeys.store";


const sync = vi.hoisted(() => ({ notified: [] as string[], adapters: new Map<string, unknown>() }));
vi.mock("../sync/clientState.store", () => ({
  notifyLocalChange: (key: string) => void sync.notified.push(key),
  registerSyncedKey: (key: string, adapter: unknown) => void sync.adapters.set(key, adapter),
}));

let fake: FakeShell;
let applyAnswer: () => unknown;

const applies = () => fake.invokes.filter((i) => i.cmd === "hotkey_apply_bindings").map((i) => i.args.bindings);
const capturing = () => fake.invokes.filter((i) => i.cmd === "hotkey_set_capturing").map((i) => i.args.capturing);
const settle = () => vi.advanceTimersByTimeAsync(0);

function mount() {
  const view = render(() => <HotkeysSection />);
  const row = (action: HotkeyAction) => view.container.querySelector<HTMLElement>(`.hotkey-row[data-action="${action}"]`)!;
  const badge = (action: HotkeyAction) => row(action).querySelector<HTMLElement>(".hotkey-badge")!;
  const startCapture = async (action: HotkeyAction) => {
    fireEvent.dblClick(badge(action));
    await settle();
  };
  const key = async (code: string, init: KeyboardEventInit = {}) => {
    fireEvent.keyDown(document.body, { code, key: code === "Escape" ? "Escape" : code, ...init });
    fireEvent.keyUp(document.body, { code, ...init });
    await settle();
  };
  return { view, row, badge, startCapture, key };
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeShell();
  fake.install("main");
  applyAnswer = () => null;
  fake.handle("hotkey_apply_bindings", () => applyAnswer());
  fake.handle("hotkey_set_capturing", () => null);
  sync.notified.length = 0;
  reloadHotkeyPrefs();
  setHotkeyRemoteApplyError(null);
});
afterEach(() => {
  cleanup();
  fake.uninstall();
  vi.useRealTimers();
});

describe("HotkeysSection", () => {
  it.each([
    [
      "no X display",
      { working: false, reason: "no_display", detail: "cannot open display (DISPLAY is not set)" },
      "Hotkeys are off: there is no X display to listen to. Keys reach Kavo only while one of its windows is in front.",
    ],
    [
      "a failed hook",
      { working: false, reason: "hook_failed", detail: "the X server has no XInput extension" },
      "Hotkeys are off: the keyboard hook could not start (the X server has no XInput extension). Keys reach Kavo only while one of its windows is in front.",
    ],
    [
      "a Wayland session without global shortcuts",
      { working: true, reason: null, wayland_session: true, x11_windows_only: true },
      "In this Wayland session, keys reach Kavo only while an X11 window (most games) is in front.",
    ],
    ["a Wayland session with global shortcuts", { working: true, reason: null, global_shortcuts: true }, null],
    ["an X11 session", { working: true, reason: null }, null],
  ])("says how far the keys reach: %s", async (_name, status, notice) => {
    fake.handle("hotkey_get_status", () => status);
    const { view } = mount();
    await settle();
    const shown = view.container.querySelector(".hotkeys-section-notice");
    expect(shown?.textContent ?? null).toBe(notice);
  });

  it("follows a status the native side sends later", async () => {
    fake.handle("hotkey_get_status", () => ({ working: true, reason: null, wayland_session: true, x11_windows_only: true }));
    const { view } = mount();
    await settle();
    expect(view.container.querySelector(".hotkeys-section-notice")).not.toBeNull();
    await fake.emitFromNative("kavo://hotkey-status", { working: true, reason: null, global_shortcuts: true });
    await settle();
    expect(view.container.querySelector(".hotkeys-section-notice")).toBeNull();
  });

  it("shows the three actions in order with their combinations", () => {
    const { view, badge } = mount();
    const labels = [...view.container.querySelectorAll(".hotkey-row-label")].map((e) => e.textContent);
    expect(labels).toEqual(["Ask agent", "Stop agent", "Cycle behavior mode"]);
    expect(badge("cycle").textContent).toBe("Alt + B");
    expect(badge("ask").getAttribute("aria-label")).toBe("Ask agent shortcut: Ctrl + Space. Double-click to edit");
    expect(badge("ask").dataset.tooltip).toBe("Double-click to edit");
  });

  it("captures Shift+A for ask: stored, applied, saved for 600 ms, capture mode off again", async () => {
    const { row, badge, startCapture, key } = mount();
    await settle();
    expect(capturing()).toEqual([false]);
    await startCapture("ask");
    expect(row("ask").classList.contains("is-capture")).toBe(true);
    expect(row("ask").textContent).toContain("Press a key or mouse button…");
    expect(capturing()).toEqual([false, true]);

    await key("ShiftLeft", { shiftKey: true });
    expect(applies()).toEqual([]);
    expect(row("ask").classList.contains("is-capture")).toBe(true);

    await key("KeyA", { shiftKey: true });
    expect(applies()).toEqual([{ ...bindings(), ask_combo: "Shift+KeyA" }]);
    expect(JSON.parse(fake.storage.getItem(HOTKEY_PREFS_STORAGE_KEY)!).ask_combo).toBe("Shift+KeyA");
    expect(sync.notified.length).toBe(1);
    expect(badge("ask").textContent).toBe("Shift + A");
    expect(badge("ask").classList.contains("is-saved")).toBe(true);
    expect(document.activeElement).toBe(badge("ask"));
    expect(capturing()).toEqual([false, true, false]);

    await vi.advanceTimersByTimeAsync(599);
    expect(badge("ask").classList.contains("is-saved")).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(badge("ask").classList.contains("is-saved")).toBe(false);
  });

  it.each([
    ["Enter", { key: "Enter", code: "Enter" }],
    ["Space", { key: " ", code: "Space" }],
  ])("%s on the badge starts the capture", async (_n, init) => {
    const { row, badge } = mount();
    fireEvent.keyDown(badge("stop"), init);
    await settle();
    expect(row("stop").classList.contains("is-capture")).toBe(true);
  });

  it.each([
    ["a reserved combination", "ask", "F4", { altKey: true }, "Alt + F4", "This shortcut is reserved by the system"],
    ["the stop combination for ask", "ask", "Tab", { ctrlKey: true }, "Ctrl + Tab", 'Already used by "Stop agent"'],
    ["the ask combination for cycle", "cycle", "Space", { ctrlKey: true }, "Ctrl + Space", 'Already used by "Ask agent"'],
  ] as const)("%s stays in capture with its error", async (_n, action, code, init, shown, error) => {
    const { row, startCapture, key } = mount();
    await startCapture(action);
    await key(code, init);
    const r = row(action);
    expect(r.classList.contains("is-capture")).toBe(true);
    expect(r.querySelector(".hotkey-badge")!.textContent).toBe(`${shown}⚠`);
    expect(r.querySelector(".hotkey-badge")!.classList.contains("is-conflict")).toBe(true);
    expect(r.querySelector('[role="alert"]')!.textContent).toBe(error);
    expect(r.querySelector(".hotkey-row-helper")).toBeNull();
    expect(applies()).toEqual([]);
    expect(hotkeyPrefs()).toEqual(DEFAULT_HOTKEY_PREFS);
    expect(sync.notified.length).toBe(0);
  });

  it("a combination the hook refuses is taken back and shown with the registration error", async () => {
    applyAnswer = () => {
      throw "platform error: unknown key code: Numpad5";
    };
    const { row, startCapture, key } = mount();
    await startCapture("stop");
    await key("Numpad5", { ctrlKey: true });
    expect(applies()).toEqual([{ ...bindings(), stop_combo: "Ctrl+Numpad5" }]);
    expect(hotkeyPrefs().stop_combo).toBe("Ctrl+Tab");
    expect(JSON.parse(fake.storage.getItem(HOTKEY_PREFS_STORAGE_KEY)!).stop_combo).toBe("Ctrl+Tab");
    expect(sync.notified.length).toBe(2);
    expect(row("stop").classList.contains("is-capture")).toBe(true);
    expect(row("stop").querySelector(".hotkey-badge")!.textContent).toBe("Ctrl + Numpad5⚠");
    expect(row("stop").querySelector('[role="alert"]')!.textContent).toBe(
      "OS could not register this shortcut — another app may have claimed it",
    );
  });

  it.each([
    ["the current combination", async (k: (c: string, i?: KeyboardEventInit) => Promise<void>) => k("Space", { ctrlKey: true })],
    ["Escape", async (k: (c: string, i?: KeyboardEventInit) => Promise<void>) => k("Escape")],
  ])("%s closes the capture without a native call", async (_n, press) => {
    const { row, badge, startCapture, key } = mount();
    await startCapture("ask");
    await press(key);
    expect(row("ask").classList.contains("is-capture")).toBe(false);
    expect(applies()).toEqual([]);
    await settle();
    expect(document.activeElement).toBe(badge("ask"));
  });

  it("the cancel button closes the capture", async () => {
    const { row, startCapture } = mount();
    await startCapture("cycle");
    const cancel = row("cycle").querySelector<HTMLButtonElement>(".hotkey-cancel")!;
    expect(cancel.getAttribute("aria-label")).toBe("Cancel");
    fireEvent.mouseDown(cancel, { button: 0 });
    fireEvent.click(cancel);
    await settle();
    expect(row("cycle").classList.contains("is-capture")).toBe(false);
    expect(capturing().at(-1)).toBe(false);
  });

  it.each([
    ["middle", 1, "Mouse3", "Mouse 3"],
    ["back", 3, "Mouse4", "Mouse 4"],
    ["forward", 4, "Mouse5", "Mouse 5"],
  ])("a %s click (button %d) captures %s", async (_n, button, combo, shown) => {
    const { badge, startCapture } = mount();
    await startCapture("cycle");
    fireEvent.mouseDown(document.body, { button });
    await settle();
    expect(applies()).toEqual([{ ...bindings(), cycle_combo: combo }]);
    expect(badge("cycle").textContent).toBe(shown);
  });

  it("a left click is not captured and reaches the page", async () => {
    const { row, startCapture } = mount();
    await startCapture("cycle");
    const seen = vi.fn();
    document.body.addEventListener("mousedown", seen);
    fireEvent.mouseDown(document.body, { button: 0 });
    await settle();
    document.body.removeEventListener("mousedown", seen);
    expect(seen).toHaveBeenCalledTimes(1);
    expect(applies()).toEqual([]);
    expect(row("cycle").classList.contains("is-capture")).toBe(true);
  });

  it("keys while capturing reach no other listener of the page", async () => {
    const { startCapture, key } = mount();
    await startCapture("ask");
    const seen = vi.fn();
    window.addEventListener("keydown", seen);
    document.addEventListener("keydown", seen, true);
    await key("KeyZ", { ctrlKey: true });
    window.removeEventListener("keydown", seen);
    document.removeEventListener("keydown", seen, true);
    expect(seen).not.toHaveBeenCalled();
    expect(applies()).toEqual([{ ...bindings(), ask_combo: "Ctrl+KeyZ" }]);
  });

  it("combinations from the native hook: Escape cancels, a named key is submitted, none after the capture", async () => {
    const { row, startCapture } = mount();
    await startCapture("ask");
    await fake.emitFromNative("kavo://hotkey-capture", { combo: "Escape" });
    await settle();
    expect(row("ask").classList.contains("is-capture")).toBe(false);
    expect(fake.listenerCount("main", "kavo://hotkey-capture")).toBe(0);

    await startCapture("ask");
    expect(fake.listenerCount("main", "kavo://hotkey-capture")).toBe(1);
    await fake.emitFromNative("kavo://hotkey-capture", { combo: "Ctrl+Alt+KeyJ" });
    await settle();
    expect(applies()).toEqual([{ ...bindings(), ask_combo: "Ctrl+Alt+KeyJ" }]);
    expect(fake.listenerCount("main", "kavo://hotkey-capture")).toBe(0);
  });

  it("one row captures at a time", async () => {
    const { row, startCapture } = mount();
    await startCapture("ask");
    await startCapture("stop");
    expect(row("ask").classList.contains("is-capture")).toBe(false);
    expect(row("stop").classList.contains("is-capture")).toBe(true);
    expect(capturing()).toEqual([false, true, true]);
  });

  it.each([
    ["KeyQ", {}, true],
    ["F8", {}, false],
    ["KeyQ", { ctrlKey: true }, false],
  ])("saving %s %j shows the no-modifier warning: %s", async (code, init, warned) => {
    const { row, startCapture, key } = mount();
    await startCapture("stop");
    await key(code, init);
    const warning = row("stop").querySelector(".hotkey-row-warning");
    expect(warning?.textContent ?? null).toBe(warned ? "⚠ No modifier — will fire during normal typing" : null);
  });

  it("removed from the screen, ends the capture mode", async () => {
    const { view, startCapture } = mount();
    await startCapture("ask");
    view.unmount();
    await settle();
    expect(capturing()).toEqual([false, true, false]);
    expect(fake.listenerCount("main", "kavo://hotkey-capture")).toBe(0);
  });

  it("shows a failed apply of the account's combinations", async () => {
    const { view } = mount();
    setHotkeyRemoteApplyError("platform error: unknown key code: F13");
    expect(view.container.querySelector(".hotkeys-section-error")!.textContent).toBe(
      "Hotkeys from your account could not be applied (platform error: unknown key code: F13). Your current shortcuts stay active.",
    );
  });
});

function bindings() {
  const { ask_combo, stop_combo, cycle_combo } = DEFAULT_HOTKEY_PREFS;
  return { ask_combo, stop_combo, cycle_combo };
}
