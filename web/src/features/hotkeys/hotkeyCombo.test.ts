import { describe, expect, it } from "vitest";
import {
  classifyComboConflict,
  comboFromKeyEvent,
  comboFromMouseEvent,
  DEFAULT_HOTKEY_PREFS,
  formatCombo,
  isBareKeyCombo,
  isValidCombo,
  normalizeHotkeyPrefs,
  type HotkeyAction,
} from "./hotkeyCombo";

const mods = (held = "") => ({
  ctrlKey: held.includes("c"),
  altKey: held.includes("a"),
  shiftKey: held.includes("s"),
  metaKey: held.includes("m"),
});

describe("comboFromKeyEvent", () => {
  it.each([
    ["KeyA", "s", "Shift+KeyA", null],
    ["Space", "c", "Ctrl+Space", null],
    ["KeyB", "msac", "Ctrl+Alt+Shift+Meta+KeyB", null],
    ["F8", "", "F8", null],
    ["Numpad5", "a", "Alt+Numpad5", null],
    ["ShiftLeft", "s", null, "bareModifier"],
    ["ControlRight", "c", null, "bareModifier"],
    ["MetaLeft", "m", null, "bareModifier"],
    ["CapsLock", "", null, "bareModifier"],
    ["NumLock", "", null, "bareModifier"],
    ["ScrollLock", "c", null, "bareModifier"],
  ])("%s with [%s] → %s", (code, held, combo, error) => {
    expect(comboFromKeyEvent({ code, ...mods(held) })).toEqual({ combo, error });
  });
});
describe("comboFromKeyEvent follows the keyboard layout", () => {
  it.each([
    ["AZERTY: the key at W types z", "KeyW", "z", "a", "Alt+KeyZ"],
    ["AZERTY: the key at Z types w", "KeyZ", "w", "a", "Alt+KeyW"],
    ["AZERTY: the key at Q types a, with Shift", "KeyQ", "A", "cs", "Ctrl+Shift+KeyA"],
    ["AZERTY: m sits where QWERTY has Semicolon", "Semicolon", "m", "c", "Ctrl+KeyM"],
    ["QWERTY letter", "KeyZ", "z", "a", "Alt+KeyZ"],
    ["a key that types no letter keeps its position", "Digit1", "&", "a", "Alt+Digit1"],
    ["a letter key typing another script keeps its position", "KeyQ", "й", "c", "Ctrl+KeyQ"],
    ["no key reported", "Space", undefined, "c", "Ctrl+Space"],
  ])("%s", (_name, code, key, held, combo) => {
    expect(comboFromKeyEvent({ code, key, ...mods(held) })).toEqual({ combo, error: null });
  });
});


describe("comboFromMouseEvent", () => {
  it.each([
    [0, "", null],
    [1, "", "Mouse3"],
    [2, "c", null],
    [3, "", "Mouse4"],
    [4, "ca", "Ctrl+Alt+Mouse5"],
    [5, "", null],
  ])("button %d with [%s] → %s", (button, held, combo) => {
    expect(comboFromMouseEvent({ button, ...mods(held) })).toEqual({ combo });
  });
});

describe("formatCombo", () => {
  it.each([
    ["Alt+KeyB", "Alt + B"],
    ["Ctrl+Space", "Ctrl + Space"],
    ["Shift+KeyA", "Shift + A"],
    ["Digit4", "4"],
    ["Ctrl+Digit0", "Ctrl + 0"],
    ["Mouse3", "Mouse 3"],
    ["Alt+Mouse5", "Alt + Mouse 5"],
    ["F12", "F12"],
    // Only the last part is shortened.
    ["KeyA+KeyB", "KeyA + B"],
    ["Key", "Key"],
    ["Digit", "Digit"],
    ["Numpad5", "Numpad5"],
  ])("%s → %s", (combo, shown) => {
    expect(formatCombo(combo)).toBe(shown);
  });
});

describe("isValidCombo and isBareKeyCombo", () => {
  it.each([
    [null, false],
    [5, false],
    ["", false],
    ["   ", false],
    ["Ctrl+", false],
    ["Ctrl+ ", false],
    ["Ctrl+Space", true],
    ["Bogus+Nothing", true],
    ["+KeyA", true],
  ])("valid(%j) = %s", (value, valid) => {
    expect(isValidCombo(value)).toBe(valid);
  });

  it.each([
    ["KeyQ", true],
    ["Space", true],
    ["F8", false],
    ["F1", false],
    ["F13", true],
    ["Mouse4", false],
    ["Ctrl+KeyQ", false],
    [" ", false],
  ])("bare(%s) = %s", (combo, bare) => {
    expect(isBareKeyCombo(combo)).toBe(bare);
  });
});

describe("normalizeHotkeyPrefs", () => {
  const defaults = { ...DEFAULT_HOTKEY_PREFS };
  it.each([
    ["null", null, defaults],
    ["an array", ["Ctrl+KeyA"], defaults],
    ["a scalar", "Ctrl+KeyA", defaults],
    ["a trailing plus and a number fall back field by field", { ask_combo: "Ctrl+", stop_combo: 7 }, defaults],
    [
      "valid fields are kept, schema_version is always 1",
      { ask_combo: "Alt+KeyQ", cycle_combo: "Mouse4", schema_version: 9, extra: true },
      { ...defaults, ask_combo: "Alt+KeyQ", cycle_combo: "Mouse4" },
    ],
  ])("%s", (_name, value, expected) => {
    expect(normalizeHotkeyPrefs(value)).toEqual(expected);
  });
});

describe("classifyComboConflict", () => {
  const prefs = { ...DEFAULT_HOTKEY_PREFS };
  it.each<[HotkeyAction, string, string]>([
    ["ask", "Alt+F4", "system_reserved"],
    ["cycle", "Meta+KeyL", "system_reserved"],
    ["ask", "Ctrl+Alt+Delete", "system_reserved"],
    ["ask", "Ctrl+Tab", "intra_app"],
    ["stop", "Alt+KeyB", "intra_app"],
    ["ask", "Ctrl+Space", "none"],
    ["ask", "Ctrl+KeyK", "none"],
  ])("%s ← %s is %s", (action, combo, verdict) => {
    expect(classifyComboConflict(action, combo, prefs)).toBe(verdict);
  });
});
