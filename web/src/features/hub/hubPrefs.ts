// The hub's screen model: which screen, game and behaviour mode it opens with, and their stored copy.
import { BEHAVIOR_MODES, UNIVERSAL_GAME_NAME, type BehaviorMode, type SessionRecord, type SessionSeed, type SttMode } from "../sessions/sessionRecord";

export const HUB_UI_PREFS_KEY = "kavo.hub_ui_prefs.v1";
export const SIDEBAR_WIDTH_KEY = "kavo-sidebar-width";
export const SIDEBAR_LIMITS = { min: 180, max: 400, reserve: 480 + 8 } as const;
export const SIDEBAR_DEFAULT_WIDTH = 260;

export const HUB_SCREENS = ["home", "profile", "agents", "skills", "workspace"] as const;
export type HubScreen = (typeof HUB_SCREENS)[number];

export function isHubScreen(value: unknown): value is HubScreen {
  return typeof value === "string" && (HUB_SCREENS as readonly string[]).includes(value);
}

export function isBehaviorMode(value: unknown): value is BehaviorMode {
  return typeof value === "string" && (BEHAVIOR_MODES as readonly string[]).includes(value);
}

export interface HubUiPrefs {
  screen?: unknown;
  selectedGameId?: unknown;
  behaviorMode?: unknown;
  activeSessionId?: unknown;
  updatedAt?: unknown;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored preferences; an empty record when unreadable. */
export function readHubUiPrefs(): HubUiPrefs {
  try {
    const text = storage()?.getItem(HUB_UI_PREFS_KEY);
    const value: unknown = text == null ? null : JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as HubUiPrefs) : {};
  } catch {
    return {};
  }
}

/** Lays `patch` over the stored preferences and announces the change. */
export function mergeHubUiPrefs(patch: HubUiPrefs, announce: (key: string) => void = () => {}): void {
  try {
    storage()?.setItem(HUB_UI_PREFS_KEY, JSON.stringify({ ...readHubUiPrefs(), ...patch }));
  } catch {
    // The next change writes them again.
    return;
  }
  try {
    announce(HUB_UI_PREFS_KEY);
  } catch {
    // The sync catches up at its next start.
  }
}

/** The whole stored object, as the client-state sync sees it. */
export const hubUiPrefsSyncAdapter = {
  get: (): unknown => readHubUiPrefs(),
  set: (value: unknown): void => {
    try {
      storage()?.setItem(HUB_UI_PREFS_KEY, JSON.stringify(value));
    } catch {
      // Kept until the next sync.
    }
  },
  remove: (): void => {
    try {
      storage()?.removeItem(HUB_UI_PREFS_KEY);
    } catch {
      // Nothing to undo.
    }
  },
};

export interface InitialHubState {
  screen: HubScreen;
  selectedGameId: string | null;
  behaviorMode: BehaviorMode;
}

export function initialHubState(input: {
  demo: boolean;
  queryScreen: string | null;
  stored: HubUiPrefs;
  active: Pick<SessionRecord, "gameId" | "behaviorMode"> | null | undefined;
}): InitialHubState {
  const activeGame = input.active?.gameId ?? null;
  let screen: HubScreen;
  if (input.demo) screen = "workspace";
  else if (isHubScreen(input.queryScreen)) screen = input.queryScreen;
  else if (isHubScreen(input.stored.screen)) screen = input.stored.screen;
  else screen = activeGame ? "workspace" : "home";
  const selectedGameId = activeGame ?? (typeof input.stored.selectedGameId === "string" ? input.stored.selectedGameId : null);
  const behaviorMode = isBehaviorMode(input.active?.behaviorMode)
    ? input.active!.behaviorMode
    : isBehaviorMode(input.stored.behaviorMode)
      ? input.stored.behaviorMode
      : "Hotkey";
  return { screen, selectedGameId, behaviorMode };
}

export function universalSeed(source: "sidebar" | "workspace"): SessionSeed {
  return { gameId: null, gameName: UNIVERSAL_GAME_NAME, agentName: "Kavo", knowledgeProfileId: "universal:default", source };
}

/** Where the back button of the workspace leads after opening a session from `from`. */
export function returnScreenAfter(from: HubScreen, previousReturn: HubScreen): HubScreen {
  return from === "workspace" ? previousReturn : from;
}

/** A game as the sidebar and the session seed need it. */
export interface SeedGame {
  id: string;
  name: string;
  /** True when `name` is a stand-in, not the game's own name. */
  nameIsFallback?: boolean;
  accent: string;
  skills?: readonly unknown[];
}

export const DEFAULT_GAME_ACCENT = "#7a3cff";

export interface SeedContext {
  /** The game's most recently updated session that is not archived. */
  recent: SessionRecord | undefined;
  /** The model of the backend's last `model.route.used`, when it named one. */
  modelRouteUsedId: string | null;
  sttMode: SttMode;
}

/** What a session started or resumed for `game` begins with. */
export function buildSessionSeed(
  game: SeedGame,
  behaviorMode: BehaviorMode,
  source: string,
  title: string | undefined,
  context: SeedContext,
): SessionSeed {
  const recent = context.recent;
  const seed: SessionSeed = {
    gameId: game.id,
    gameName: game.nameIsFallback ? "" : game.name,
    gameAccent: game.accent,
    agentId: recent?.agentId ?? "kavo",
    agentName: recent?.agentName ?? "Kavo",
    personaMode: recent?.personaMode ?? "Tactical",
    responseMode: recent?.responseMode ?? "Short",
    selectedSkills: Array.isArray(recent?.selectedSkills) ? recent.selectedSkills : [...(game.skills ?? [])],
    enabledKnowledgeSources: [],
    disabledKnowledgeSources: Array.isArray(recent?.disabledKnowledgeSources) ? recent.disabledKnowledgeSources : [],
    knowledgeSourceManifests:
      Array.isArray(recent?.knowledgeSourceManifests) && recent.knowledgeSourceManifests.length > 0 ? recent.knowledgeSourceManifests : [],
    knowledgeEnabled: recent?.knowledgeEnabled ?? true,
    knowledgeProfileId: recent?.knowledgeProfileId ?? `${game.id}:default`,
    modelRouteId: context.modelRouteUsedId || recent?.modelRouteId || "free-scout-route",
    sttMode: context.sttMode,
    behaviorMode: recent?.behaviorMode ?? behaviorMode,
    memoryEnabled: recent?.memoryEnabled ?? true,
    source,
  };
  const chosenTitle = title ?? recent?.title;
  if (chosenTitle !== undefined) seed.title = chosenTitle;
  return seed;
}

/** The games the known sessions name, each once, as their newest session names it. */
export function gamesOfSessions(sessions: readonly SessionRecord[]): SeedGame[] {
  const newest = new Map<string, SessionRecord>();
  for (const s of sessions) {
    if (s.archived || !s.gameId) continue;
    const seen = newest.get(s.gameId);
    if (!seen || s.updatedAt > seen.updatedAt) newest.set(s.gameId, s);
  }
  return [...newest.values()].map((s) => ({
    id: s.gameId!,
    name: s.gameName || s.gameId!,
    nameIsFallback: !s.gameName,
    accent: s.gameAccent || DEFAULT_GAME_ACCENT,
  }));
}

