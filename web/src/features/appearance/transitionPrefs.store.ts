// How fast the overlay's orb cross-fades between visuals. The overlay reads it
// when its page loads; nothing is announced.
import { createSignal } from "solid-js";
import { notifyLocalChange, registerSyncedKey } from "../sync/clientState.store";

export const TRANSITION_PREFS_KEY = "kavo.transition_prefs.v1";
export const MIN_TRANSITION_SPEED = 0.25;
export const MAX_TRANSITION_SPEED = 3;
export const DEFAULT_TRANSITION_SPEED = 1;
export const BASE_FADE_MS = 220;

export interface TransitionPrefs {
  speed: number;
  schema_version: 1;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Clamped to 0.25..3; a value that is not a finite number is the default. */
export function clampTransitionSpeed(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return DEFAULT_TRANSITION_SPEED;
  return Math.min(MAX_TRANSITION_SPEED, Math.max(MIN_TRANSITION_SPEED, value));
}

export function normaliseTransitionPrefs(value: unknown): TransitionPrefs {
  const speed =
    typeof value === "object" && value !== null && !Array.isArray(value) ? (value as { speed?: unknown }).speed : undefined;
  return { speed: clampTransitionSpeed(speed), schema_version: 1 };
}

export function loadTransitionPrefs(): TransitionPrefs {
  try {
    const text = storage()?.getItem(TRANSITION_PREFS_KEY);
    return normaliseTransitionPrefs(text == null ? null : JSON.parse(text));
  } catch {
    return normaliseTransitionPrefs(null);
  }
}

/** The fade's length at a speed: 220 ms at 1. */
export function fadeDurationMs(speed: number): number {
  return BASE_FADE_MS / clampTransitionSpeed(speed);
}

const [prefs, setPrefs] = createSignal<TransitionPrefs>(loadTransitionPrefs());
export const transitionPrefs = prefs;
export const transitionSpeed = (): number => prefs().speed;

/** Reads the stored record again (another window wrote it). */
export function reloadTransitionPrefs(): void {
  setPrefs(loadTransitionPrefs());
}

export function setTransitionSpeed(value: number): void {
  const next: TransitionPrefs = { speed: clampTransitionSpeed(value), schema_version: 1 };
  setPrefs(next);
  try {
    storage()?.setItem(TRANSITION_PREFS_KEY, JSON.stringify(next));
  } catch {
    // Kept for this page.
  }
  notifyLocalChange(TRANSITION_PREFS_KEY);
}

registerSyncedKey(TRANSITION_PREFS_KEY, {
  get: () => loadTransitionPrefs(),
  set: (value) => setTransitionSpeed(normaliseTransitionPrefs(value).speed),
  remove: () => {
    try {
      storage()?.removeItem(TRANSITION_PREFS_KEY);
    } catch {
      // Ignored.
    }
  },
  reload: () => setPrefs(loadTransitionPrefs()),
});
