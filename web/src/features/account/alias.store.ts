// The user alias: the short name the assistant uses, kept in synced local storage
// and sent with every session start.
import { createSignal } from "solid-js";
import { notifyLocalChange, registerSyncedKey } from "../sync/clientState.store";
import { cleanAlias } from "./account";

export const ALIAS_PREFS_KEY = "kavo.alias_prefs.v1";

export interface AliasPrefs {
  user_alias: string | null;
  schema_version: 1;
}

const DEFAULT_ALIAS: AliasPrefs = { user_alias: null, schema_version: 1 };

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored alias; the default for a missing or unreadable value. */
export function readAliasPrefs(): AliasPrefs {
  try {
    const text = storage()?.getItem(ALIAS_PREFS_KEY);
    const stored: unknown = text == null ? null : JSON.parse(text);
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return DEFAULT_ALIAS;
    return { user_alias: cleanAlias((stored as { user_alias?: unknown }).user_alias), schema_version: 1 };
  } catch {
    return DEFAULT_ALIAS;
  }
}

const [alias, setAlias] = createSignal<AliasPrefs>(readAliasPrefs());

export const aliasPrefs = alias;

export function userAlias(): string | null {
  return alias().user_alias;
}

export function setUserAlias(value: unknown): void {
  const next: AliasPrefs = { user_alias: cleanAlias(value), schema_version: 1 };
  setAlias(next);
  try {
    storage()?.setItem(ALIAS_PREFS_KEY, JSON.stringify(next));
  } catch {
    // The alias stays for this page.
  }
  notifyLocalChange(ALIAS_PREFS_KEY);
}

registerSyncedKey(ALIAS_PREFS_KEY, {
  get: () => alias(),
  set: (value) => {
    const incoming = typeof value === "object" && value !== null ? (value as { user_alias?: unknown }).user_alias : null;
    setUserAlias(cleanAlias(incoming));
  },
  remove: () => {
    try {
      storage()?.removeItem(ALIAS_PREFS_KEY);
    } catch {
      // Ignored.
    }
  },
  reload: () => setAlias(readAliasPrefs()),
});
