// The user's hotkey combinations: stored record, signal, setters, the value
// from another machine, and the submission of a captured combination.
import { createSignal } from "solid-js";
import { translate } from "../../i18n/translate";
import { emit, errorText, hasNativeShell } from "../../native/bridge";
import { hotkeyApplyBindings, type HotkeyBindings } from "../../native/commands/hotkeys";
import { notifyLocalChange, registerSyncedKey } from "../sync/clientState.store";
import {
  acceptsSyncedCombo,
  actionHolding,
  actionInfo,
  classifyComboConflict,
  formatCombo,
  HOTKEY_ACTIONS,
  HOTKEY_PREFS_STORAGE_KEY,
  normalizeHotkeyPrefs,
  DEFAULT_HOTKEY_PREFS,
  type HotkeyAction,
  type HotkeyField,
  type HotkeyPrefs,
} from "./hotkeyCombo";

export const HOTKEY_SETTINGS_EVENT = "kavo://hotkey-settings";

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : (window.localStorage ?? null);
  } catch {
    return null;
  }
}

export function loadHotkeyPrefs(): HotkeyPrefs {
  try {
    const s = storage();
    if (!s) return { ...DEFAULT_HOTKEY_PREFS };
    const text = s.getItem(HOTKEY_PREFS_STORAGE_KEY);
    if (text === null) return { ...DEFAULT_HOTKEY_PREFS };
    return normalizeHotkeyPrefs(JSON.parse(text));
  } catch {
    return { ...DEFAULT_HOTKEY_PREFS };
  }
}

export function saveHotkeyPrefs(prefs: HotkeyPrefs): void {
  try {
    storage()?.setItem(HOTKEY_PREFS_STORAGE_KEY, JSON.stringify({ ...prefs, schema_version: 1 }));
  } catch {
    // A full or refused storage keeps the signal's value for this window.
  }
}

const [prefsSignal, setPrefsSignal] = createSignal<HotkeyPrefs>(loadHotkeyPrefs());

export const hotkeyPrefs = prefsSignal;

/** The failure of applying combinations from another machine, shown until the next apply succeeds. */
export const [hotkeyRemoteApplyError, setHotkeyRemoteApplyError] = createSignal<string | null>(null);

function broadcast(): void {
  if (hasNativeShell()) void emit(HOTKEY_SETTINGS_EVENT);
}

function store(prefs: HotkeyPrefs): void {
  setPrefsSignal(prefs);
  saveHotkeyPrefs(prefs);
  broadcast();
}

export function bindingsOf(prefs: HotkeyPrefs): HotkeyBindings {
  return { ask_combo: prefs.ask_combo, stop_combo: prefs.stop_combo, cycle_combo: prefs.cycle_combo };
}

/** The current combinations as the native hook takes them. */
export function currentHotkeyBindings(): HotkeyBindings {
  return bindingsOf(hotkeyPrefs());
}

function sameCombos(a: HotkeyPrefs, b: HotkeyPrefs): boolean {
  return HOTKEY_ACTIONS.every(({ field }) => a[field] === b[field]);
}

function setCombo(field: HotkeyField, combo: string): void {
  store({ ...hotkeyPrefs(), [field]: combo, schema_version: 1 });
  notifyLocalChange(HOTKEY_PREFS_STORAGE_KEY);
}

export const setAskCombo = (combo: string): void => setCombo("ask_combo", combo);
export const setStopCombo = (combo: string): void => setCombo("stop_combo", combo);
export const setCycleCombo = (combo: string): void => setCombo("cycle_combo", combo);

/** Re-reads the stored record (the other window changed it). */
export function reloadHotkeyPrefs(): void {
  setPrefsSignal(loadHotkeyPrefs());
}

export function askComboLabel(): string {
  return formatCombo(hotkeyPrefs().ask_combo);
}

/**
 * Takes the server's record. When a combination changed, the native hook gets
 * the new set; should it refuse, the hook still runs the previous set, so the
 * record goes back to it and the failure is kept for the settings screen.
 */
export async function applyRemoteHotkeyPrefs(value: unknown): Promise<void> {
  const previous = hotkeyPrefs();
  const next = acceptedRemotePrefs(normalizeHotkeyPrefs(value), previous);
  const changed = !sameCombos(previous, next);
  store(next);
  if (!changed || !hasNativeShell()) return;
  try {
    await hotkeyApplyBindings(bindingsOf(next));
    setHotkeyRemoteApplyError(null);
  } catch (e) {
    if (sameCombos(hotkeyPrefs(), next)) store({ ...previous, schema_version: 1 });
    setHotkeyRemoteApplyError(errorText(e));
  }
}

/** The server's combinations that pass the checks; each that fails keeps this machine's. */
function acceptedRemotePrefs(remote: HotkeyPrefs, local: HotkeyPrefs): HotkeyPrefs {
  const next: HotkeyPrefs = { ...remote, schema_version: 1 };
  // A refused field goes back to this machine's, which may clash with another taken one:
  // check again until nothing changes.
  for (let changed = true; changed; ) {
    changed = false;
    for (const { action, field } of HOTKEY_ACTIONS) {
      if (next[field] === local[field] || acceptsSyncedCombo(action, next[field], next)) continue;
      console.warn(`[hotkeys] synced ${field} ${next[field]} refused; keeping ${local[field]}`);
      next[field] = local[field];
      changed = true;
    }
  }
  return next;
}

export type CaptureOutcome =
  | { kind: "cancelled" }
  | { kind: "conflict"; error: string }
  | { kind: "saved" }
  | { kind: "failed"; error: string };

/** Checks a captured combination for one action, stores it and hands the set to the native hook. */
export async function submitCapturedCombo(action: HotkeyAction, combo: string): Promise<CaptureOutcome> {
  const { field } = actionInfo(action);
  const prefs = hotkeyPrefs();
  const previous = prefs[field];
  if (combo === previous) return { kind: "cancelled" };
  switch (classifyComboConflict(action, combo, prefs)) {
    case "system_reserved":
      return { kind: "conflict", error: translate("hotkeys.capture.error.systemReserved") };
    case "intra_app": {
      const other = actionHolding(action, combo, prefs);
      const otherAction = other ? translate(other.label) : combo;
      return { kind: "conflict", error: translate("hotkeys.capture.error.intraApp", { otherAction }) };
    }
    case "none":
      break;
  }
  setCombo(field, combo);
  try {
    await hotkeyApplyBindings(currentHotkeyBindings());
  } catch {
    setCombo(field, previous);
    return { kind: "failed", error: translate("hotkeys.capture.error.registrationFailed") };
  }
  setHotkeyRemoteApplyError(null);
  return { kind: "saved" };
}

registerSyncedKey(HOTKEY_PREFS_STORAGE_KEY, {
  get: () => hotkeyPrefs(),
  set: (value) => void applyRemoteHotkeyPrefs(value),
  reload: reloadHotkeyPrefs,
});
