// A hold on the session store for the agents end-to-end tests, installed as
// `window.__KAVO_AGENTS_PROBE__` only in builds that sign in with the test provider:
// a test makes a game session active as the game screens would.
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { activeSession, startOrResumeSession } from "../../features/sessions/sessions.store";

export interface AgentsProbe {
  /** Makes a new session of that game active (and announces it); answers its id. */
  startGameSession(gameId: string, gameName: string): string;
  activeSession(): unknown;
}

declare global {
  interface Window {
    __KAVO_AGENTS_PROBE__?: AgentsProbe;
  }
}

export function installAgentsProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  target.__KAVO_AGENTS_PROBE__ = {
    startGameSession: (gameId, gameName) => startOrResumeSession({ gameId, gameName, source: "home" }, { intent: "new" }).sessionId,
    activeSession: () => structuredClone(activeSession()),
  };
  return () => {
    delete target.__KAVO_AGENTS_PROBE__;
  };
}
