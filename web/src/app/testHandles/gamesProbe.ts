// The hub's games for the app's end-to-end tests, installed as `window.__KAVO_GAMES_PROBE__`
// only in builds that sign in with the test provider: one games hub over a small frame of its
// own (screen, selection, notices), with the library, the custom visuals and the search panel.
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { customVisuals } from "../../features/games/customVisuals.store";
import { createGameHub, type GameHub } from "../../features/games/gameHub";
import { libraryEntries } from "../../features/games/gameLibrary.store";
import type { VisualSlot } from "../../features/games/library";

export interface GamesProbe {
  hub: GameHub;
  /** The library's entries as stored. */
  entries(): unknown;
  customVisuals(): unknown;
  /** Every notice the games posted: [key, values, tone]. */
  notices(): Array<[string, unknown, string | undefined]>;
  /** Every workspace the games opened: [game id, name, intent]. */
  opened(): Array<[string, string, string]>;
  /** Searches now and adds the first result; its library id, or null without results. */
  addFirstResult(query: string): Promise<string | null>;
  addCustomVisual(id: string, slot: VisualSlot): Promise<void>;
}

declare global {
  interface Window {
    __KAVO_GAMES_PROBE__?: GamesProbe;
  }
}

export function installGamesProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  const notices: Array<[string, unknown, string | undefined]> = [];
  const opened: Array<[string, string, string]> = [];
  let screen = "home";
  let selected: string | null = null;
  const hub = createGameHub({
    screen: () => screen,
    setScreen: (next) => {
      screen = next;
    },
    selectedGameId: () => selected,
    setSelectedGameId: (id) => {
      selected = id;
    },
    openWorkspaceForGame: (id, name, intent) => opened.push([id, name, intent]),
    notify: (key, vars, tone) => notices.push([key, vars ?? null, tone]),
  });
  target.__KAVO_GAMES_PROBE__ = {
    hub,
    entries: () => structuredClone(libraryEntries()),
    customVisuals: () => structuredClone(customVisuals()),
    notices: () => notices.slice(),
    opened: () => opened.slice(),
    addFirstResult: async (query) => {
      await hub.searchNow(query);
      const first = hub.searchPanel().results[0];
      return first ? (await hub.addSearchResult(first)).id : null;
    },
    addCustomVisual: (id, slot) => hub.addCustomVisual(id, slot),
  };
  return () => {
    hub.stop();
    delete target.__KAVO_GAMES_PROBE__;
  };
}
