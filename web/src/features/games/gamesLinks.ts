// What the games need of the rest of the page: the sync of the library, and the voice
// turn's switch to a running game.
import type { SyncedKeyAdapter } from "../sync/clientState.store";
import { switchActiveGameForTurn } from "./gameHub";
import { GAME_LIBRARY_KEY, gameLibrarySyncAdapter } from "./gameLibrary.store";

export interface GamesLinks {
  registerSyncedKey(key: string, adapter: SyncedKeyAdapter): void;
  /** The voice controller calls this at the start of each turn. */
  setTurnGameSwitch(run: () => void): void;
}

export function linkGames(links: GamesLinks): void {
  links.registerSyncedKey(GAME_LIBRARY_KEY, gameLibrarySyncAdapter);
  links.setTurnGameSwitch(switchActiveGameForTurn);
}
