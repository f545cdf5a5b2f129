// The overlay's preferences: read with migration from older records, written whole,
// announced to the other window with a payload-less event.
import { createSignal } from "solid-js";
import { emit, hasNativeShell } from "../../native/bridge";
import type { OverlayCorner } from "../../native/commands/overlay";

export const OVERLAY_PREFS_KEY = "kavo.overlay_prefs.v4";
export const OVERLAY_PREFS_V3_KEY = "kavo.overlay_prefs.v3";
export const OVERLAY_PREFS_V2_KEY = "kavo.overlay_prefs.v2";
export const OVERLAY_PREFS_V1_KEY = "kavo.overlay_prefs.v1";
export const OVERLAY_SETTINGS_EVENT = "kavo://overlay-settings";

export const OVERLAY_CORNERS: readonly OverlayCorner[] = ["bottom-right", "bottom-left", "top-right", "top-left"];
export const OVERLAY_RESPONSE_MODES = ["Short", "Guided", "Deep"] as const;
export const OVERLAY_TEXT_VOLUMES = ["sync", "Full", "Lead", "Brief", "Off"] as const;
export type OverlayResponseMode = (typeof OVERLAY_RESPONSE_MODES)[number];
export type OverlayTextVolume = (typeof OVERLAY_TEXT_VOLUMES)[number];

export interface OverlayPrefs {
  overlay_visible: boolean;
  voice_answer_enabled: boolean;
  expanded: boolean;
  position: OverlayCorner;
  auto_collapse_seconds: number;
  voice_only_mode: boolean;
  response_mode: OverlayResponseMode;
  overlay_text_volume: OverlayTextVolume;
  schema_version: 4;
}

export const DEFAULT_AUTO_COLLAPSE_SECONDS = 12;
export const MAX_AUTO_COLLAPSE_SECONDS = 60;

export function defaultOverlayPrefs(): OverlayPrefs {
  return {
    overlay_visible: true,
    voice_answer_enabled: true,
    expanded: false,
    position: "bottom-right",
    auto_collapse_seconds: DEFAULT_AUTO_COLLAPSE_SECONDS,
    voice_only_mode: false,
    response_mode: "Short",
    overlay_text_volume: "sync",
    schema_version: 4,
  };
}

type Field = keyof Omit<OverlayPrefs, "schema_version">;

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function oneOf<T extends string>(list: readonly T[], v: unknown): v is T {
  return typeof v === "string" && (list as readonly string[]).includes(v);
}

/** Seconds of the collapse timer: whole, 0..60; 12 for a number that is not finite. */
export function clampAutoCollapseSeconds(v: number): number {
  if (!Number.isFinite(v)) return DEFAULT_AUTO_COLLAPSE_SECONDS;
  return Math.min(MAX_AUTO_COLLAPSE_SECONDS, Math.max(0, Math.floor(v)));
}

const READERS: { [K in Field]: (v: unknown) => OverlayPrefs[K] | undefined } = {
  overlay_visible: (v) => (typeof v === "boolean" ? v : undefined),
  voice_answer_enabled: (v) => (typeof v === "boolean" ? v : undefined),
  expanded: (v) => (typeof v === "boolean" ? v : undefined),
  position: (v) => (oneOf(OVERLAY_CORNERS, v) ? v : undefined),
  auto_collapse_seconds: (v) => (typeof v === "number" ? clampAutoCollapseSeconds(v) : undefined),
  voice_only_mode: (v) => (typeof v === "boolean" ? v : undefined),
  response_mode: (v) => (oneOf(OVERLAY_RESPONSE_MODES, v) ? v : undefined),
  overlay_text_volume: (v) => (oneOf(OVERLAY_TEXT_VOLUMES, v) ? v : undefined),
};

const ALL_FIELDS = Object.keys(READERS) as Field[];
const V3_FIELDS: Field[] = [
  "overlay_visible",
  "voice_answer_enabled",
  "expanded",
  "position",
  "auto_collapse_seconds",
  "voice_only_mode",
  "response_mode",
];
const V2_FIELDS: Field[] = ["overlay_visible", "voice_answer_enabled", "expanded"];
const V1_FIELDS: Field[] = ["expanded"];

function pick(value: unknown, fields: readonly Field[]): OverlayPrefs {
  const out = defaultOverlayPrefs();
  if (!isPlainObject(value)) return out;
  for (const field of fields) {
    const read = READERS[field](value[field]);
    if (read !== undefined) (out as unknown as Record<string, unknown>)[field] = read;
  }
  return out;
}

/** Any value in the current reading rule: field by field, defaults where a field fails. */
export function normaliseOverlayPrefs(value: unknown): OverlayPrefs {
  return pick(value, ALL_FIELDS);
}

function storage(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

function readJson(store: Storage, key: string): { found: boolean; value?: unknown } {
  try {
    const text = store.getItem(key);
    if (text === null) return { found: false };
    return { found: true, value: JSON.parse(text) };
  } catch {
    return { found: false };
  }
}

function write(store: Storage | undefined, prefs: OverlayPrefs): void {
  try {
    store?.setItem(OVERLAY_PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // A failed write leaves the record in memory only.
  }
}

/** The stored record; an older one is migrated and written under the current key. */
export function loadOverlayPrefs(): OverlayPrefs {
  const store = storage();
  if (!store) return defaultOverlayPrefs();
  const current = readJson(store, OVERLAY_PREFS_KEY);
  if (current.found) return normaliseOverlayPrefs(current.value);
  const older: Array<[string, readonly Field[]]> = [
    [OVERLAY_PREFS_V3_KEY, V3_FIELDS],
    [OVERLAY_PREFS_V2_KEY, V2_FIELDS],
    [OVERLAY_PREFS_V1_KEY, V1_FIELDS],
  ];
  for (const [key, fields] of older) {
    const found = readJson(store, key);
    if (!found.found) continue;
    const migrated = pick(found.value, fields);
    write(store, migrated);
    return migrated;
  }
  return defaultOverlayPrefs();
}

export interface OverlayPrefsLinks {
  notifyLocalChange(key: string): void;
  moveToCorner(corner: OverlayCorner): void;
}

const links: OverlayPrefsLinks = {
  notifyLocalChange: () => {},
  moveToCorner: () => {},
};

export function linkOverlayPrefs(next: Partial<OverlayPrefsLinks>): void {
  Object.assign(links, next);
}

const [prefsSignal, setPrefsSignal] = createSignal<OverlayPrefs>(loadOverlayPrefs());
export const overlayPrefs = prefsSignal;

export const overlayVisible = () => prefsSignal().overlay_visible;
export const voiceAnswerEnabled = () => prefsSignal().voice_answer_enabled;
export const overlayExpanded = () => prefsSignal().expanded;
export const overlayPosition = () => prefsSignal().position;
export const autoCollapseSeconds = () => prefsSignal().auto_collapse_seconds;
export const voiceOnlyMode = () => prefsSignal().voice_only_mode;
export const overlayTextVolume = () => prefsSignal().overlay_text_volume;

function store(next: OverlayPrefs, broadcast = true): void {
  const record: OverlayPrefs = { ...next, schema_version: 4 };
  setPrefsSignal(record);
  write(storage(), record);
  if (broadcast && hasNativeShell()) void emit(OVERLAY_SETTINGS_EVENT);
  links.notifyLocalChange(OVERLAY_PREFS_KEY);
}

function patch(change: Partial<OverlayPrefs>, broadcast = true): void {
  store({ ...prefsSignal(), ...change }, broadcast);
}

export const setOverlayVisible = (v: boolean): void => patch({ overlay_visible: v === true });
export const setVoiceAnswerEnabled = (v: boolean): void => patch({ voice_answer_enabled: v === true });
/** Not announced: the hub does not follow the overlay's own expand and collapse. */
export const setOverlayExpanded = (v: boolean): void => patch({ expanded: v === true }, false);
export const setVoiceOnlyMode = (v: boolean): void => patch({ voice_only_mode: v === true });

export function setPosition(corner: string): void {
  if (!oneOf(OVERLAY_CORNERS, corner)) return;
  patch({ position: corner });
  links.moveToCorner(corner);
}

export function setAutoCollapseSeconds(seconds: number): void {
  if (typeof seconds !== "number") return;
  patch({ auto_collapse_seconds: clampAutoCollapseSeconds(seconds) });
}

export function setTextVolume(volume: string): void {
  if (!oneOf(OVERLAY_TEXT_VOLUMES, volume)) return;
  patch({ overlay_text_volume: volume });
}

export function replaceOverlayPrefs(value: unknown): void {
  store(normaliseOverlayPrefs(value));
}

/** Re-reads storage after the other window changed it: no write, no broadcast. */
export function reloadOverlayPrefs(): void {
  setPrefsSignal(loadOverlayPrefs());
}

/** The client-state sync's view of the key. */
export const overlayPrefsSyncAdapter = {
  get: (): unknown => prefsSignal(),
  set: (value: unknown): void => replaceOverlayPrefs(value),
  remove: (): void => {
    const s = storage();
    for (const key of [OVERLAY_PREFS_KEY, OVERLAY_PREFS_V3_KEY, OVERLAY_PREFS_V2_KEY, OVERLAY_PREFS_V1_KEY]) {
      try {
        s?.removeItem(key);
      } catch {
        // Each key on its own.
      }
    }
  },
  reload: (): void => reloadOverlayPrefs(),
};
