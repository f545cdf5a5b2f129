// A read-only view of the hub's games for the app's end-to-end tests, installed as
// `window.__KAVO_GAMES_PROBE__` only in builds that sign in with the test provider: the
// library as stored, the custom visuals and the notices the hub posted.
import { createEffect, createRoot, on } from "solid-js";
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { customVisuals } from "../../features/games/customVisuals.store";
import { libraryEntries } from "../../features/games/gameLibrary.store";
import { hubNotices } from "../../features/hub/notices";

export const NOTICES_KEPT = 100;

export interface GamesProbe {
  /** The library's entries as stored. */
  entries(): unknown;
  customVisuals(): unknown;
  /** The notices the hub posted since the page started, oldest first (bounded): their keys or texts. */
  notices(): string[];
}

declare global {
  interface Window {
    __KAVO_GAMES_PROBE__?: GamesProbe;
  }
}

export function installGamesProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  return createRoot((dispose) => {
    const posted: string[] = [];
    let lastId = -1;
    // A notice stays a few seconds only: keep each one as it shows.
    createEffect(
      on(hubNotices, (list) => {
        for (const n of list) {
          if (n.id <= lastId) continue;
          lastId = n.id;
          posted.push(typeof n.key === "string" ? n.key : n.key.text);
        }
        if (posted.length > NOTICES_KEPT) posted.splice(0, posted.length - NOTICES_KEPT);
      }),
    );
    target.__KAVO_GAMES_PROBE__ = {
      entries: () => structuredClone(libraryEntries()),
      customVisuals: () => structuredClone(customVisuals()),
      notices: () => posted.slice(),
    };
    return () => {
      delete target.__KAVO_GAMES_PROBE__;
      dispose();
    };
  });
}
