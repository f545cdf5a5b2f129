// What the game profile shows, worked out from the game, the sessions and the agents.
import { translate, type TranslationKey } from "../../i18n/translate";
import type { AgentRecord } from "../agents/agentModel";
import type { PersonaMode, ResponseMode, SessionRecord } from "../sessions/sessionRecord";

export const PROFILE_TABS = ["Session", "Agent", "Knowledge", "Memory", "Skills", "Plugins", "Tools"] as const;
export type ProfileTab = (typeof PROFILE_TABS)[number];

export const PROFILE_TAB_LABEL: Record<ProfileTab, TranslationKey> = {
  Session: "hub.profile.tab.session",
  Agent: "hub.profile.tab.agent",
  Knowledge: "hub.profile.tab.knowledge",
  Memory: "hub.profile.tab.memory",
  Skills: "hub.profile.tab.skills",
  Plugins: "hub.profile.tab.plugins",
  Tools: "hub.profile.tab.tools",
};

export const PROFILE_TAB_ZONE: Record<ProfileTab, string> = {
  Session: "profile-session",
  Agent: "profile-agent",
  Knowledge: "profile-knowledge",
  Memory: "profile-memory",
  Skills: "profile-skills",
  Plugins: "profile-plugins",
  Tools: "profile-tools",
};

/** The page query's `tab` when it names a tab, else Session. */
export function initialProfileTab(search: string): ProfileTab {
  const asked = new URLSearchParams(search).get("tab");
  return (PROFILE_TABS as readonly string[]).includes(asked ?? "") ? (asked as ProfileTab) : "Session";
}

export const PERSONA_LABEL: Record<PersonaMode, TranslationKey> = {
  Concise: "hub.profile.agent.persona.mode.concise",
  Tactical: "hub.profile.agent.persona.mode.tactical",
  Beginner: "hub.profile.agent.persona.mode.beginner",
  Custom: "hub.profile.agent.persona.mode.custom",
};

export const RESPONSE_LABEL: Record<ResponseMode, TranslationKey> = {
  Short: "hub.profile.agent.response.mode.short",
  Guided: "hub.profile.agent.response.mode.guided",
  Deep: "hub.profile.agent.response.mode.deep",
  Custom: "hub.profile.agent.response.mode.custom",
};

/** The active session when it is this game's. */
export function boundSession(active: SessionRecord, gameId: string): SessionRecord | null {
  return active.gameId === gameId ? active : null;
}

/** The agent the active session names, among the offered ones. */
export function currentAgent(agents: readonly AgentRecord[], active: SessionRecord): AgentRecord | undefined {
  return agents.find((a) => a.id === active.agentId);
}

/** The shown mode: the game's session's (which changes take), else the agent's, else the default. */
export function shownMode<T>(bound: T | undefined, agent: T | undefined, fallback: T): T {
  return bound ?? agent ?? fallback;
}

const FREE_ROUTES = new Set(["free-scout-route", "free scout route"]);

export function routeLabel(routeId: string | undefined | null): string {
  return !routeId || FREE_ROUTES.has(routeId) ? translate("hub.route.default") : routeId;
}

/** The bound session's skill list when it has one, else the game's. */
export function selectedSkills(bound: SessionRecord | null, gameSkills: readonly string[]): string[] {
  if (bound && Array.isArray(bound.selectedSkills)) return bound.selectedSkills.filter((s): s is string => typeof s === "string");
  return [...gameSkills];
}

export function toggleSkill(list: readonly string[], skill: string): string[] {
  return list.includes(skill) ? list.filter((s) => s !== skill) : [...list, skill];
}

/** The genre chip's text: the genres, else the genre unless it is the generic library one. */
export function genreText(game: { genre: string; genres?: readonly string[] }): string {
  if (game.genres && game.genres.length > 0) return game.genres.join(", ");
  return game.genre === translate("hub.game.genre.library") ? "" : game.genre;
}

export function heroDescription(game: { summary?: string; description: string }): string {
  const summary = game.summary?.trim();
  return summary ? summary : game.description;
}
