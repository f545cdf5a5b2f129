// What the profile menu raises, for the app's end-to-end tests: installed as
// `window.__KAVO_PROFILE_PROBE__` only in builds that sign in with the test provider.
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { skin } from "../../features/appearance/skin.store";
import { paneSuppressed } from "../paneSuppressed.store";

export interface ProfileProbe {
  paneSuppressed(): boolean;
  skin(): string;
}

declare global {
  interface Window {
    __KAVO_PROFILE_PROBE__?: ProfileProbe;
  }
}

export function installProfileProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  target.__KAVO_PROFILE_PROBE__ = { paneSuppressed: () => paneSuppressed(), skin: () => skin() };
  return () => {
    delete target.__KAVO_PROFILE_PROBE__;
  };
}
