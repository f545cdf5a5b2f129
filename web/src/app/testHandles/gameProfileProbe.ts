// A read-only view of the installed skill plugins for the app's end-to-end tests, installed as
// `window.__KAVO_GAME_PROFILE_PROBE__` only in builds that sign in with the test provider.
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { installedPluginIds } from "../../features/skills/skillInstalls.store";

export interface GameProfileProbe {
  installedPluginIds(): string[];
}

declare global {
  interface Window {
    __KAVO_GAME_PROFILE_PROBE__?: GameProfileProbe;
  }
}

export function installGameProfileProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  target.__KAVO_GAME_PROFILE_PROBE__ = { installedPluginIds: () => installedPluginIds().slice() };
  return () => {
    delete target.__KAVO_GAME_PROFILE_PROBE__;
  };
}
