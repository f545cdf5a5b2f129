// The installed plugin ids: the built-in one always, plus the stored list, kept in step
// with the other windows and devices through client-state sync.
import { createSignal } from "solid-js";
import { notifyLocalChange, registerSyncedKey } from "../sync/clientState.store";
import { BUILT_IN_PLUGIN_ID } from "./pluginCatalog";
import { loadInstalledPluginIds, normalizeInstalledPluginIds, saveInstalledPluginIds, SKILL_PLUGIN_INSTALLS_KEY } from "./skillPlugins";

const withBuiltIn = (ids: readonly string[]): string[] => (ids.includes(BUILT_IN_PLUGIN_ID) ? [...ids] : [BUILT_IN_PLUGIN_ID, ...ids]);

const [installed, setInstalled] = createSignal<string[]>(withBuiltIn(loadInstalledPluginIds()));

export const installedPluginIds = installed;

/** Reads the stored list again (a test or another window wrote it). */
export function reloadInstalledPluginIds(): void {
  setInstalled(withBuiltIn(loadInstalledPluginIds()));
}

/** Adds the id when it is a valid one not yet installed; true when the set changed. */
export function installSkillPlugin(id: string): boolean {
  const current = installed();
  if (current.includes(id) || normalizeInstalledPluginIds([id]).length === 0) return false;
  const next = [...current, id];
  setInstalled(next);
  saveInstalledPluginIds(next);
  try {
    notifyLocalChange(SKILL_PLUGIN_INSTALLS_KEY);
  } catch {
    // The sync catches up at its next start.
  }
  return true;
}

export const skillPluginInstallsSyncAdapter = {
  get: (): string[] => installed(),
  set: (value: unknown): void => {
    const next = withBuiltIn(normalizeInstalledPluginIds(value));
    setInstalled(next);
    saveInstalledPluginIds(next);
  },
  remove: (): void => {
    try {
      globalThis.localStorage?.removeItem(SKILL_PLUGIN_INSTALLS_KEY);
    } catch {
      // Nothing to undo.
    }
  },
  reload: reloadInstalledPluginIds,
};

registerSyncedKey(SKILL_PLUGIN_INSTALLS_KEY, skillPluginInstallsSyncAdapter);
