// The user-interface language: its stored copy, its change event between the
// windows and its client-state sync adapter. This build speaks English only.
import { registerSyncedKey } from "../features/sync/clientState.store";
import { DEFAULT_UI_LOCALE, SUPPORTED_UI_LOCALES, setUiLocaleState, uiLocale, type UiLocale } from "./translate";

export const UI_LOCALE_STORAGE_KEY = "kavo.ui_locale.v1";
export const UI_LOCALE_EVENT = "kavo://ui-locale";

/** A language code from any value: the part before the first "-", lower-cased, when supported. */
export function normalizeUiLocale(value: unknown): UiLocale | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  if (trimmed === "") return null;
  const code = trimmed.split("-")[0]!.toLowerCase();
  return (SUPPORTED_UI_LOCALES as readonly string[]).includes(code) ? (code as UiLocale) : null;
}

export function resolveUiLocale(value: unknown): UiLocale {
  return normalizeUiLocale(value) ?? DEFAULT_UI_LOCALE;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readStoredUiLocale(): UiLocale | null {
  try {
    return normalizeUiLocale(storage()?.getItem(UI_LOCALE_STORAGE_KEY));
  } catch {
    return null;
  }
}

export function clearStoredUiLocale(): void {
  try {
    storage()?.removeItem(UI_LOCALE_STORAGE_KEY);
  } catch {
    // Nothing to undo.
  }
}

/** Applies the language again: always English here, and the document's `lang` with it. */
export function refreshUiLocale(doc: Document | undefined = globalThis.document): void {
  setUiLocaleState(DEFAULT_UI_LOCALE);
  if (doc) doc.documentElement.lang = uiLocale();
}

/** What the change listener needs from the shell bridge. */
export interface UiLocaleEvents {
  hasNativeShell(): boolean;
  listen(event: string, handler: () => void): Promise<() => void>;
}

let listening = false;

/** Once per window, inside the shell: each `kavo://ui-locale` applies the language again. */
export function listenUiLocaleChanges(events: UiLocaleEvents): void {
  if (listening) return;
  listening = true;
  try {
    if (!events.hasNativeShell()) return;
    void events
      .listen(UI_LOCALE_EVENT, () => {
        try {
          refreshUiLocale();
        } catch {
          // The language stays as it is.
        }
      })
      .catch(() => {});
  } catch {
    // Without the listener the language simply stays English.
  }
}

/** The synced copy of the stored language; a value from the server is read but never applied. */
export const uiLocaleSyncAdapter = {
  get: (): UiLocale => readStoredUiLocale() ?? DEFAULT_UI_LOCALE,
  set: (value: unknown): void => {
    resolveUiLocale(value);
  },
  remove: (): void => clearStoredUiLocale(),
};

registerSyncedKey(UI_LOCALE_STORAGE_KEY, uiLocaleSyncAdapter);
