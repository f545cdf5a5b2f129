// The agents of this window: the built-in ones with their stored overrides (a synced
// key), the user's agents as last loaded, and the agent of the active session.
import { createSignal } from "solid-js";
import { activeSession, applyAgentEdit, equipAgent, knownSessions, type EquipResult, type SessionAgent } from "../sessions/sessions.store";
import type { SessionSeed } from "../sessions/sessionRecord";
import { notifyLocalChange, registerSyncedKey } from "../sync/clientState.store";
import {
  agentForSession,
  BASIC_AGENT_IDS,
  isBasicAgent,
  mergeBasicAgent,
  type AgentPatch,
  type AgentRecord,
  type LibraryGame,
} from "./agentModel";
import { listAgents } from "./agentsApi";

export const BASIC_AGENT_OVERRIDES_KEY = "kavo.basic_agent_overrides.v1";

type Overrides = Record<string, AgentPatch>;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readBasicAgentOverrides(): Overrides {
  try {
    const text = storage()?.getItem(BASIC_AGENT_OVERRIDES_KEY);
    const value: unknown = text == null ? null : JSON.parse(text);
    return isObject(value) ? (value as Overrides) : {};
  } catch {
    return {};
  }
}

function writeOverrides(value: Overrides): void {
  try {
    storage()?.setItem(BASIC_AGENT_OVERRIDES_KEY, JSON.stringify(value));
  } catch {
    // The signal holds the change.
  }
}

const [overrides, setOverrides] = createSignal<Overrides>(readBasicAgentOverrides());
export const basicAgentOverrides = overrides;

/** Reads the overrides from storage again, as a page start does. */
export function loadBasicAgentOverrides(): void {
  setOverrides(readBasicAgentOverrides());
}

export function basicAgent(id: string): AgentRecord | undefined {
  return isBasicAgent(id) ? mergeBasicAgent(id, overrides()[id]) : undefined;
}

export function basicAgents(): AgentRecord[] {
  return BASIC_AGENT_IDS.map((id) => mergeBasicAgent(id, overrides()[id]));
}

export function updateBasicAgentOverride(id: string, patch: AgentPatch): void {
  if (!isBasicAgent(id)) return;
  const current = overrides();
  const next: Overrides = { ...current, [id]: { ...(isObject(current[id]) ? current[id] : {}), ...patch } };
  setOverrides(next);
  writeOverrides(next);
  try {
    notifyLocalChange(BASIC_AGENT_OVERRIDES_KEY);
  } catch {
    // The sync catches up at its next start.
  }
}

export const basicAgentOverridesSyncAdapter = {
  get: (): Overrides => overrides(),
  set: (value: unknown): void => {
    const next = isObject(value) ? (value as Overrides) : {};
    setOverrides(next);
    writeOverrides(next);
  },
  remove: (): void => {
    try {
      storage()?.removeItem(BASIC_AGENT_OVERRIDES_KEY);
    } catch {
      // Nothing to undo.
    }
  },
};

registerSyncedKey(BASIC_AGENT_OVERRIDES_KEY, basicAgentOverridesSyncAdapter);

// --- the user's agents -----------------------------------------------------------

const [userAgentList, setUserAgentList] = createSignal<AgentRecord[]>([]);

/** The user's agents as last loaded or changed here. */
export const userAgents = userAgentList;

export function setUserAgents(list: AgentRecord[]): void {
  setUserAgentList(list);
}

/** Loads the user's agents from the backend; a failure keeps the list. */
export async function refreshUserAgents(): Promise<void> {
  try {
    setUserAgentList(await listAgents());
  } catch (e) {
    console.warn("[agents] list failed:", e);
  }
}

/** The built-in agents followed by the user's. */
export function allAgents(): AgentRecord[] {
  return [...basicAgents(), ...userAgentList()];
}

/** The agent of the active session, when it is a known one. */
export function activeAgent(): AgentRecord | undefined {
  const id = activeSession().agentId;
  return allAgents().find((a) => a.id === id);
}

/** For each game (null: universal) the agent of its newest unarchived session. */
export function equippedAgentByGame(): Map<string | null, string> {
  const newest = new Map<string | null, { at: number; agentId: string }>();
  for (const s of knownSessions()) {
    if (s.archived) continue;
    const seen = newest.get(s.gameId);
    if (!seen || s.updatedAt > seen.at) newest.set(s.gameId, { at: s.updatedAt, agentId: s.agentId });
  }
  return new Map([...newest].map(([game, v]) => [game, v.agentId]));
}

export function isAgentEquipped(agent: AgentRecord, byGame = equippedAgentByGame()): boolean {
  return byGame.get(agent.gameId ?? null) === agent.id;
}

// --- the agent and the session ---------------------------------------------------

/** Equips `agent` by the sessions rules; a game agent needs its game in the library. */
export function equipAgentForSession(agent: AgentRecord, games: readonly LibraryGame[]): EquipResult {
  return equipAgent(agentForSession(agent), (gameId): SessionSeed | null => {
    const game = games.find((g) => g.id === gameId);
    if (!game) return null;
    return {
      gameId,
      gameName: game.name,
      knowledgeProfileId: `${gameId}:default`,
      agentId: agent.id,
      agentName: agent.name,
      personaMode: agent.personaMode,
      responseMode: agent.responseMode,
      source: "agents",
    };
  });
}

/** A saved change of an agent: the active session takes it when that agent is the session's. */
export function applySavedAgentChange(agentId: string, patch: AgentPatch): void {
  const { gameId: _game, gameTitle: _title, description: _d, aliases: _a, ...rest } = patch;
  if (Object.keys(rest).length === 0) return;
  applyAgentEdit(agentId, rest);
}

/** What the hub frame offers the agents screen. */
export interface EquipNavigation {
  /** The frame's own equip, which finds the agent's game in the library. */
  onEquipAgent?: (agent: SessionAgent) => { outcome: EquipResult };
  /** The agent the screen opens with. */
  agentsInitialAgentId?: () => string | null;
}

/** Equips from the hub's agents screen: through the frame when it offers it, else by the sessions rules here. */
export function equipFromHub(agent: AgentRecord, games: readonly LibraryGame[], nav: EquipNavigation): EquipResult {
  if (nav.onEquipAgent) return nav.onEquipAgent(agentForSession(agent)).outcome;
  return equipAgentForSession(agent, games);
}
