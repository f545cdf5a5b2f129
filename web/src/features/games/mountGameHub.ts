// The hub frame's games for as long as the hub is mounted: the library offered to the
// enrichment queue, the detection refresh at start and every 20 s, and the lists the
// screens show.
import { createMemo, onCleanup, onMount } from "solid-js";
import { activeSession } from "../sessions/sessions.store";
import { createGameHub, type GameHubDeps, type GameHubHost } from "./gameHub";
import { libraryEntries } from "./gameLibrary.store";
import { unknownRunningCandidates } from "./detection";
import { buildHubGames, currentGame, hiddenGames, homeGames } from "./hubGames";

/** Call inside the hub frame's component. */
export function mountGameHub(host: GameHubHost, options: { demo?: boolean } & GameHubDeps = {}) {
  const hub = createGameHub(host, options);
  onMount(() => hub.start());
  onCleanup(() => hub.stop());
  const games = createMemo(() => buildHubGames(libraryEntries(), hub.snapshot()));
  return {
    ...hub,
    games,
    homeGames: createMemo(() => homeGames(games(), libraryEntries(), options.demo === true)),
    hiddenGames: createMemo(() => hiddenGames(games(), libraryEntries())),
    currentGame: createMemo(() => currentGame(host.selectedGameId(), activeSession(), games())),
    unknownProcesses: createMemo(() => unknownRunningCandidates(hub.snapshot())),
  };
}

export type MountedGameHub = ReturnType<typeof mountGameHub>;
