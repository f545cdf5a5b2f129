// The hub's screen model: which screen, game and behaviour mode it opens with, and their stored copy.
import { BEHAVIOR_MODES, UNIVERSAL_GAME_NAME, type BehaviorMode, type SessionRecord, type SessionSeed } from "../sessions/sessionRecord";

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
