// Agent settings chosen on a game's screens land on that game's session: when another session
// is active, the game's session is started or resumed first, which makes it the active one.
import type { BehaviorMode, SessionRecord, SessionSeed } from "../sessions/sessionRecord";
import { activeSession, startOrResumeSession, updateActiveSession } from "../sessions/sessions.store";

/** The hub's session seed of a game (its recent session, route and speech mode filled in). */
export type GameSeed<G> = (game: G, behaviorMode: BehaviorMode, source: "profile") => SessionSeed;

export function applyGameAgentPatch<G extends { id: string }>(
  game: G,
  patch: Partial<SessionRecord>,
  behaviorMode: BehaviorMode,
  seedFor: GameSeed<G>,
): SessionRecord {
  if (activeSession().gameId !== game.id) startOrResumeSession(seedFor(game, behaviorMode, "profile"));
  return updateActiveSession(patch);
}

/** `applyGameAgentPatch` bound to the hub's seed, in the shape the profile tabs take. */
export function gameAgentPatcher<G extends { id: string }>(
  seedFor: GameSeed<G>,
): (game: G, patch: Partial<SessionRecord>, behaviorMode: BehaviorMode) => void {
  return (game, patch, behaviorMode) => {
    applyGameAgentPatch(game, patch, behaviorMode, seedFor);
  };
}
