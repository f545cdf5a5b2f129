// Connects the features that need each other; each feature names what it needs.
import { activeSession, touchSession } from "../features/sessions/sessions.store";
import { linkTurnSessions } from "../features/turn/turn.store";

let linked = false;

export function linkFeatures(): void {
  if (linked) return;
  linked = true;
  linkTurnSessions({
    activeSessionId: () => activeSession().sessionId,
    markSessionUsed: (sessionId) => touchSession(sessionId),
  });
}
