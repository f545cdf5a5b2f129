// Hotkey combinations: the stored record, its checks, display and conflicts,
// and the combination of a key or mouse event.
import type { TranslationKey } from "../../i18n/en";

export type HotkeyAction = "ask" | "stop" | "cycle";
export type HotkeyField = "ask_combo" | "stop_combo" | "cycle_combo";

export interface HotkeyPrefs {
  ask_combo: string;
  stop_combo: string;
  cycle_combo: string;
  schema_version: 1;
}

export const HOTKEY_PREFS_STORAGE_KEY = "kavo.hotkey_prefs.v1";

export const DEFAULT_HOTKEY_PREFS: Readonly<HotkeyPrefs> = Object.freeze({
  ask_combo: "Ctrl+Space",
  stop_combo: "Ctrl+Tab",
  cycle_combo: "Alt+KeyB",
  schema_version: 1,
});

export interface HotkeyActionInfo {
  action: HotkeyAction;
  field: HotkeyField;
  label: TranslationKey;
  helper: TranslationKey;
}

/** The three actions in display order. */
export const HOTKEY_ACTIONS: readonly HotkeyActionInfo[] = [
  { action: "ask", field: "ask_combo", label: "hotkeys.action.ask.label", helper: "hotkeys.action.ask.helper" },
  { action: "stop", field: "stop_combo", label: "hotkeys.action.stop.label", helper: "hotkeys.action.stop.helper" },
  { action: "cycle", field: "cycle_combo", label: "hotkeys.action.cycle.label", helper: "hotkeys.action.cycle.helper" },
];

export function actionInfo(action: HotkeyAction): HotkeyActionInfo {
  return HOTKEY_ACTIONS.find((a) => a.action === action)!;
}

export const SYSTEM_RESERVED_COMBOS: ReadonlySet<string> = new Set([
  "Ctrl+Alt+Delete",
  "Meta+KeyL",
  "Alt+F4",
  "Ctrl+Alt+Escape",
  "Meta+Tab",
  "Meta+KeyD",
]);

/** Key codes never captured on their own: bare modifiers and locks. */
export const BARE_MODIFIER_CODES: ReadonlySet<string> = new Set([
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "ShiftLeft",
  "ShiftRight",
  "MetaLeft",
  "MetaRight",
  "CapsLock",
  "NumLock",
  "ScrollLock",
]);

export function isValidCombo(value: unknown): value is string {
  if (typeof value !== "string" || value.trim() === "") return false;
  const parts = value.split("+");
  return parts[parts.length - 1]!.trim() !== "";
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** Defaults, with each valid combination of the value taken over field by field. */
export function normalizeHotkeyPrefs(value: unknown): HotkeyPrefs {
  const prefs: HotkeyPrefs = { ...DEFAULT_HOTKEY_PREFS };
  if (!isPlainObject(value)) return prefs;
  for (const { field } of HOTKEY_ACTIONS) {
    const v = value[field];
    if (isValidCombo(v)) prefs[field] = v;
  }
  return prefs;
}

const MOUSE_BUTTONS = new Set(["Mouse3", "Mouse4", "Mouse5"]);
const FUNCTION_KEY = /^F(?:[1-9]|1[0-2])$/;

/** A single key that fires while typing: no modifier, not a mouse button nor F1–F12. */
export function isBareKeyCombo(combo: string): boolean {
  const parts = combo.split("+");
  if (parts.length !== 1) return false;
  const part = parts[0]!;
  return part.trim() !== "" && !MOUSE_BUTTONS.has(part) && !FUNCTION_KEY.test(part);
}

function shortKey(part: string): string {
  if (part.length > 3 && /^Key[A-Za-z]$/.test(part)) return part.slice(3);
  if (part.length > 5 && /^Digit[0-9]$/.test(part)) return part.slice(5);
  if (MOUSE_BUTTONS.has(part)) return `Mouse ${part.slice(5)}`;
  return part;
}

/** The display text: "Alt+KeyB" → "Alt + B". */
export function formatCombo(combo: string): string {
  const parts = combo.split("+");
  parts[parts.length - 1] = shortKey(parts[parts.length - 1]!);
  return parts.join(" + ");
}

export type ComboConflict = "system_reserved" | "intra_app" | "none";

export function classifyComboConflict(action: HotkeyAction, combo: string, prefs: HotkeyPrefs): ComboConflict {
  if (SYSTEM_RESERVED_COMBOS.has(combo)) return "system_reserved";
  const taken = HOTKEY_ACTIONS.some((a) => a.action !== action && prefs[a.field] === combo);
  return taken ? "intra_app" : "none";
}

/**
 * Whether a combination from another machine may be bound here: what a capture takes (a
 * key that is no bare modifier, nothing reserved, no other action's combination), and, as
 * nobody chose it at this keyboard, no key that fires during normal typing.
 */
export function acceptsSyncedCombo(action: HotkeyAction, combo: string, prefs: HotkeyPrefs): boolean {
  if (!isValidCombo(combo) || isBareKeyCombo(combo)) return false;
  const parts = combo.split("+");
  if (BARE_MODIFIER_CODES.has(parts[parts.length - 1]!)) return false;
  return classifyComboConflict(action, combo, prefs) === "none";
}

/** The action other than `action` that holds the combination, if any. */
export function actionHolding(action: HotkeyAction, combo: string, prefs: HotkeyPrefs): HotkeyActionInfo | undefined {
  return HOTKEY_ACTIONS.find((a) => a.action !== action && prefs[a.field] === combo);
}

export interface ModifierFlags {
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

function withModifiers(m: ModifierFlags, last: string): string {
  const parts: string[] = [];
  if (m.ctrlKey) parts.push("Ctrl");
  if (m.altKey) parts.push("Alt");
  if (m.shiftKey) parts.push("Shift");
  if (m.metaKey) parts.push("Meta");
  parts.push(last);
  return parts.join("+");
}

export interface KeyCombo {
  combo: string | null;
  error: "bareModifier" | null;
}

/**
 * The key's name as the keyboard layout has it: a key that types a letter is named by that
 * letter wherever it sits (the system-wide hook reads the layout the same way); any other
 * key by its position.
 */
function layoutKeyName(e: { code: string; key?: string }): string {
  const key = e.key;
  if (typeof key === "string" && /^[A-Za-z]$/.test(key)) return `Key${key.toUpperCase()}`;
  return e.code;
}

export function comboFromKeyEvent(e: ModifierFlags & { code: string; key?: string }): KeyCombo {
  if (BARE_MODIFIER_CODES.has(e.code)) return { combo: null, error: "bareModifier" };
  return { combo: withModifiers(e, layoutKeyName(e)), error: null };
}

const MOUSE_BUTTON_NAMES: Readonly<Record<number, string>> = { 1: "Mouse3", 3: "Mouse4", 4: "Mouse5" };

export function comboFromMouseEvent(e: ModifierFlags & { button: number }): { combo: string | null } {
  const name = MOUSE_BUTTON_NAMES[e.button];
  return { combo: name === undefined ? null : withModifiers(e, name) };
}
