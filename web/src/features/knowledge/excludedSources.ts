// The per-game list of source URLs kept out of answers: it lives on the game's
// session (`disabledKnowledgeSources`), which goes to the backend in `session.start`.
import {
  cleanDisabledSources,
  MAX_DISABLED_SOURCES,
  type BehaviorMode,
  type SessionRecord,
} from "../sessions/sessionRecord";
import {
  activeSession,
  recentSessionsForGame,
  startOrResumeSession,
  updateActiveSession,
} from "../sessions/sessions.store";

export { MAX_DISABLED_SOURCES };

export interface KnowledgeGame {
  id: string;
  name: string;
  skills?: readonly string[];
}

export type GameAgentPatch = (game: KnowledgeGame, patch: Partial<SessionRecord>, behaviorMode: BehaviorMode) => void;

/** The active session's list when it is this game's, else the game's newest live session's. */
export function excludedSourcesForGame(gameId: string): string[] {
  const active = activeSession();
  if (active.gameId === gameId) return cleanDisabledSources(active.disabledKnowledgeSources);
  return cleanDisabledSources(recentSessionsForGame(gameId)[0]?.disabledKnowledgeSources);
}

export type ExclusionChange = { ok: true; list: string[]; changed: boolean } | { ok: false; error: "limit" };

/** The list after turning a source's use in answers on or off. */
export function toggleExcludedSource(list: readonly string[], url: string, used: boolean): ExclusionChange {
  const current = cleanDisabledSources(list);
  const trimmed = url.trim();
  if (used) {
    const next = current.filter((u) => u !== trimmed);
    return { ok: true, list: next, changed: next.length !== current.length };
  }
  if (current.includes(trimmed) || cleanDisabledSources([trimmed]).length === 0) return { ok: true, list: current, changed: false };
  if (current.length >= MAX_DISABLED_SOURCES) return { ok: false, error: "limit" };
  return { ok: true, list: [...current, trimmed], changed: true };
}

/** Applies a patch to the game's session, making it the active one first when it is not. */
export const patchGameSession: GameAgentPatch = (game, patch, behaviorMode) => {
  if (activeSession().gameId !== game.id) {
    startOrResumeSession({ gameId: game.id, gameName: game.name, behaviorMode, source: "profile" });
  }
  updateActiveSession(patch);
};
