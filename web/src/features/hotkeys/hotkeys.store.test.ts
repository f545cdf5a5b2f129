import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { DEFAULT_HOTKEY_PREFS, HOTKEY_PREFS_STORAGE_KEY } from "./hotkeyCombo";
import {
  applyRemoteHotkeyPrefs,
  askComboLabel,
  HOTKEY_SETTINGS_EVENT,
  hotkeyPrefs,
  hotkeyRemoteApplyError,
  loadHotkeyPrefs,
  reloadHotkeyPrefs,
  setAskCombo,
  setCycleCombo,
  setHotkeyRemoteApplyError,
  setStopCombo,
} from "./hotkeys.store";


const sync = vi.hoisted(() => ({ notified: [] as string[], adapters: new Map<string, unknown>() }));
vi.mock("../sync/clientState.store", () => ({
  notifyLocalChange: (key: string) => void sync.notified.push(key),
  registerSyncedKey: (key: string, adapter: unknown) => void sync.adapters.set(key, adapter),
}));

let fake: FakeShell;
let broadcasts: number;

const stored = () => JSON.parse(fake.storage.getItem(HOTKEY_PREFS_STORAGE_KEY) ?? "null");
const applies = () => fake.invokes.filter((i) => i.cmd === "hotkey_apply_bindings");
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(async () => {
  fake = new FakeShell();
  fake.install("main");
  fake.handle("hotkey_apply_bindings", () => null);
  sync.notified.length = 0;
  broadcasts = 0;
  await fake.bridge("popup").listen(HOTKEY_SETTINGS_EVENT, () => broadcasts++);
  reloadHotkeyPrefs();
  setHotkeyRemoteApplyError(null);
});
afterEach(() => fake.uninstall());

describe("loading the stored record", () => {
  it.each([
    ["nothing stored", null, DEFAULT_HOTKEY_PREFS],
    ["not JSON", "{ask", DEFAULT_HOTKEY_PREFS],
    ["a trailing plus and a number", JSON.stringify({ ask_combo: "Ctrl+", stop_combo: 3 }), DEFAULT_HOTKEY_PREFS],
    [
      "a valid record",
      JSON.stringify({ ask_combo: "Mouse4", stop_combo: "Ctrl+KeyX", cycle_combo: "F9", schema_version: 2 }),
      { ask_combo: "Mouse4", stop_combo: "Ctrl+KeyX", cycle_combo: "F9", schema_version: 1 },
    ],
  ])("%s", (_name, text, expected) => {
    if (text !== null) fake.storage.setItem(HOTKEY_PREFS_STORAGE_KEY, text);
    expect(loadHotkeyPrefs()).toEqual(expected);
  });

  it("a storage that throws gives the defaults", () => {
    vi.spyOn(fake.storage, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(loadHotkeyPrefs()).toEqual(DEFAULT_HOTKEY_PREFS);
  });
});

describe("client-state sync", () => {
  it("the record is a synced key: read from the signal, written as a server value", async () => {
    const adapter = sync.adapters.get(HOTKEY_PREFS_STORAGE_KEY) as { get(): unknown; set(v: unknown): void; remove?: unknown };
    expect(adapter.remove).toBeUndefined();
    setStopCombo("Ctrl+KeyS");
    expect(adapter.get()).toEqual({ ...DEFAULT_HOTKEY_PREFS, stop_combo: "Ctrl+KeyS" });
    adapter.set({ ...DEFAULT_HOTKEY_PREFS, cycle_combo: "F6" });
    await flush();
    expect(hotkeyPrefs()).toEqual({ ...DEFAULT_HOTKEY_PREFS, cycle_combo: "F6" });
    expect(applies()).toHaveLength(1);
  });
});

describe("setters", () => {
  it.each([
    ["ask", setAskCombo, "ask_combo"],
    ["stop", setStopCombo, "stop_combo"],
    ["cycle", setCycleCombo, "cycle_combo"],
  ] as const)("%s: stores, broadcasts and tells the sync, without a native call", async (_n, set, field) => {
    set("Ctrl+KeyK");
    await flush();
    expect(hotkeyPrefs()[field]).toBe("Ctrl+KeyK");
    expect(stored()).toEqual({ ...DEFAULT_HOTKEY_PREFS, [field]: "Ctrl+KeyK" });
    expect(broadcasts).toBe(1);
    expect(sync.notified).toEqual([HOTKEY_PREFS_STORAGE_KEY]);
    expect(applies()).toEqual([]);
  });

  it("the ask label follows the ask combination", () => {
    setAskCombo("Alt+KeyQ");
    expect(askComboLabel()).toBe("Alt + Q");
  });

  it("a storage write error keeps the signal's value", () => {
    vi.spyOn(fake.storage, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    setStopCombo("Ctrl+KeyS");
    expect(hotkeyPrefs().stop_combo).toBe("Ctrl+KeyS");
  });
});

describe("applyRemoteHotkeyPrefs", () => {
  it("a value that changes only schema_version changes nothing and calls nothing", async () => {
    await applyRemoteHotkeyPrefs({ ...DEFAULT_HOTKEY_PREFS, schema_version: 7 });
    expect(applies()).toEqual([]);
    expect(hotkeyPrefs()).toEqual(DEFAULT_HOTKEY_PREFS);
    expect(sync.notified).toEqual([]);
  });

  it("a changed combination is stored and applied once, without telling the sync", async () => {
    await applyRemoteHotkeyPrefs({ ask_combo: "Alt+KeyA", stop_combo: "Ctrl+", schema_version: 1 });
    await flush();
    expect(hotkeyPrefs()).toEqual({ ...DEFAULT_HOTKEY_PREFS, ask_combo: "Alt+KeyA" });
    expect(stored()).toEqual({ ...DEFAULT_HOTKEY_PREFS, ask_combo: "Alt+KeyA" });
    expect(applies().map((i) => i.args)).toEqual([
      { bindings: { ask_combo: "Alt+KeyA", stop_combo: "Ctrl+Tab", cycle_combo: "Alt+KeyB" } },
    ]);
    expect(broadcasts).toBe(1);
    expect(sync.notified).toEqual([]);
    expect(hotkeyRemoteApplyError()).toBeNull();
  });

  it("a refused value keeps the working combinations and shows the failure until an apply succeeds", async () => {
    setAskCombo("Ctrl+KeyJ");
    sync.notified.length = 0;
    fake.handle("hotkey_apply_bindings", () => {
      throw "platform error: unknown key code: F13";
    });
    await applyRemoteHotkeyPrefs({ ask_combo: "Ctrl+F13", stop_combo: "Ctrl+Tab", cycle_combo: "Alt+KeyB" });
    expect(hotkeyPrefs().ask_combo).toBe("Ctrl+KeyJ");
    expect(stored().ask_combo).toBe("Ctrl+KeyJ");
    expect(hotkeyRemoteApplyError()).toBe("platform error: unknown key code: F13");
    expect(sync.notified).toEqual([]);

    fake.handle("hotkey_apply_bindings", () => null);
    await applyRemoteHotkeyPrefs({ ask_combo: "Alt+KeyZ" });
    expect(hotkeyPrefs().ask_combo).toBe("Alt+KeyZ");
    expect(hotkeyRemoteApplyError()).toBeNull();
  });

  it.each<[string, Record<string, unknown>, Partial<typeof DEFAULT_HOTKEY_PREFS>]>([
    ["a bare letter for ask", { ask_combo: "KeyW" }, {}],
    ["a bare letter beside a good one", { ask_combo: "Space", cycle_combo: "Alt+KeyN" }, { cycle_combo: "Alt+KeyN" }],
    ["a reserved combination", { stop_combo: "Alt+F4" }, {}],
    ["a bare modifier behind a modifier", { ask_combo: "Ctrl+ShiftLeft" }, {}],
    ["another action's combination", { ask_combo: "Alt+KeyB" }, {}],
    ["a swap of two combinations", { ask_combo: "Ctrl+Tab", stop_combo: "Ctrl+Space" }, { ask_combo: "Ctrl+Tab", stop_combo: "Ctrl+Space" }],
    ["a function key and a mouse button on their own", { ask_combo: "F8", stop_combo: "Mouse4" }, { ask_combo: "F8", stop_combo: "Mouse4" }],
  ])("a synced value with %s keeps this machine's binding for what a capture would refuse", async (_name, remote, taken) => {
    await applyRemoteHotkeyPrefs({ ...DEFAULT_HOTKEY_PREFS, ...remote });
    await flush();
    const expected = { ...DEFAULT_HOTKEY_PREFS, ...taken };
    expect(hotkeyPrefs()).toEqual(expected);
    expect(stored()).toEqual(expected);
    const changed = Object.keys(taken).length > 0;
    expect(applies().map((i) => i.args)).toEqual(
      changed ? [{ bindings: { ask_combo: expected.ask_combo, stop_combo: expected.stop_combo, cycle_combo: expected.cycle_combo } }] : [],
    );
  });

  it("a local change made while the apply was pending is not undone by its failure", async () => {
    let refuse!: (why: string) => void;
    fake.handle("hotkey_apply_bindings", () => new Promise((_ok, no) => (refuse = no)));
    const applying = applyRemoteHotkeyPrefs({ cycle_combo: "F7" });
    await flush();
    setCycleCombo("F9");
    refuse("platform error: empty combo string");
    await applying;
    expect(hotkeyPrefs().cycle_combo).toBe("F9");
  });

  it("outside the desktop shell the record is taken without a native call", async () => {
    fake.uninstall();
    await applyRemoteHotkeyPrefs({ stop_combo: "Ctrl+KeyP" });
    expect(hotkeyPrefs().stop_combo).toBe("Ctrl+KeyP");
    expect(applies()).toEqual([]);
    expect(hotkeyRemoteApplyError()).toBeNull();
  });
});
