// The interface skin: stored as bare text, set on the root element and announced
// to every window so that each one restyles at once.
import { createSignal } from "solid-js";
import { emit, hasNativeShell, listen } from "../../native/bridge";
import { notifyLocalChange, registerSyncedKey } from "../sync/clientState.store";

export const SKIN_KEY = "kavo.skin.v1";
export const SKIN_EVENT = "kavo://skin";
export const SKINS = ["old", "kavo"] as const;
export type Skin = (typeof SKINS)[number];
export const DEFAULT_SKIN: Skin = "old";

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** "old" or "kavo"; anything else is the default. */
export function normaliseSkin(value: unknown): Skin {
  return value === "kavo" || value === "old" ? value : DEFAULT_SKIN;
}

export function loadSkin(): Skin {
  try {
    return normaliseSkin(storage()?.getItem(SKIN_KEY));
  } catch {
    return DEFAULT_SKIN;
  }
}

const [skinSignal, setSkinSignal] = createSignal<Skin>(loadSkin());
export const skin = skinSignal;

function applyToDocument(value: Skin): void {
  if (typeof document === "undefined") return;
  document.documentElement.setAttribute("data-skin", value);
}

export function setSkin(value: Skin): void {
  const next = normaliseSkin(value);
  try {
    storage()?.setItem(SKIN_KEY, next);
  } catch {
    // The skin stays for this page.
  }
  applyToDocument(next);
  setSkinSignal(next);
  if (hasNativeShell()) emit(SKIN_EVENT).catch(() => {});
  notifyLocalChange(SKIN_KEY);
}

/** Takes the stored skin again, without announcing it. */
export function applyStoredSkin(): void {
  const stored = loadSkin();
  applyToDocument(stored);
  setSkinSignal(stored);
}

let listening = false;

/** Once per page: follows skin changes made in another window. */
export function listenSkinChanges(): void {
  if (listening || !hasNativeShell()) return;
  listening = true;
  listen(SKIN_EVENT, () => applyStoredSkin()).catch(() => {});
}

registerSyncedKey(SKIN_KEY, {
  get: () => loadSkin(),
  set: (value) => setSkin(normaliseSkin(value)),
  reload: () => applyStoredSkin(),
});
