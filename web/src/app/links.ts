// Connects the features that need each other; each feature names what it needs.
import { sendWsControl } from "../native/commands/backendSocket";
import { getTtsPlayer } from "../features/playback/ttsPlayer";
import {
  activeSession,
  linkSessionStore,
  listenActiveSessionChanges,
  sendSessionStart,
  touchSession,
  updateActiveSession,
} from "../features/sessions/sessions.store";
import { linkTurnSessions } from "../features/turn/turn.store";
import { cancelVoiceTurn, linkController } from "../features/voice/controller";
import { linkRuntimeBridge } from "../features/voice/KavoRuntimeBridge";
import { linkProtocol } from "../features/voice/protocol";
import { linkSpeechMode } from "../features/voice/speechMode";
import { linkAuth } from "../features/auth/auth.store";
import { authVault } from "../features/auth/authVault";
import { linkWiring, teardownSession } from "../features/wiring/wsSession";

let linked = false;

export function linkFeatures(): void {
  if (linked) return;
  linked = true;
  linkTurnSessions({
    activeSessionId: () => activeSession().sessionId,
    markSessionUsed: (sessionId) => touchSession(sessionId),
  });
  linkSessionStore({ sendControl: (json) => sendWsControl(json) });
  linkProtocol({
    activeSessionId: () => activeSession().sessionId,
    sendSessionStart,
    setSessionModelRoute: (modelId) => {
      updateActiveSession({ modelRouteId: modelId }, { sync: false });
    },
    player: getTtsPlayer,
    cancelVoiceTurn: () => cancelVoiceTurn({ persistStopped: true }),
  });
  linkController({
    activeSessionId: () => activeSession().sessionId,
    sendSessionStart,
    setSessionBehaviorMode: (mode) => {
      updateActiveSession({ behaviorMode: mode });
    },
  });
  linkRuntimeBridge({ onStart: () => void listenActiveSessionChanges() });
  linkSpeechMode({
    sessionSttMode: () => activeSession().sttMode,
    setSessionSttMode: (mode) => {
      updateActiveSession({ sttMode: mode }, { sync: false });
    },
  });
  linkAuth({ teardownBackendSession: teardownSession });
  linkWiring({
    readSessionId: () => authVault.getSessionId(),
    writeSessionId: (id) => authVault.setSessionId(id),
  });
}
