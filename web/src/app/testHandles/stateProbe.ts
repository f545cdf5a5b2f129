// A read-only view of this window's stored account state for the app's end-to-end tests,
// installed as `window.__KAVO_STATE_PROBE__` only in builds that sign in with the
// test provider.
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { userAlias } from "../../features/account/alias.store";
import { heldSessionTurns } from "../../features/history/sessionHistory.store";
import { activeSession } from "../../features/sessions/sessions.store";
import { clientStateEngine } from "../../features/sync/clientState.store";

export interface StateProbe {
  activeSessionId(): string;
  /** The active session's record as the sessions store holds it. */
  activeSessionRecord(): unknown;
  /** The known turns of the active session, oldest first: id, question and answer. */
  turns(): Array<{ turnId: string; question: string; answer: string }>;
  userAlias(): string | null;
  syncStarted(): boolean;
  dirtyKeys(): string[];
}

declare global {
  interface Window {
    __KAVO_STATE_PROBE__?: StateProbe;
  }
}

export function installStateProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  target.__KAVO_STATE_PROBE__ = {
    activeSessionId: () => activeSession().sessionId,
    activeSessionRecord: () => structuredClone(activeSession()),
    turns: () =>
      heldSessionTurns(activeSession().sessionId).map((t) => ({ turnId: t.turnId, question: t.question, answer: t.answer })),
    userAlias,
    syncStarted: () => clientStateEngine().isStarted(),
    dirtyKeys: () => clientStateEngine().dirtyKeys(),
  };
  return () => {
    delete target.__KAVO_STATE_PROBE__;
  };
}
