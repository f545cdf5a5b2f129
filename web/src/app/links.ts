// Connects the features that need each other; each feature names what it needs.
import { sendWsControl } from "../native/commands/backendSocket";
import { getTtsPlayer } from "../features/playback/ttsPlayer";
import {
  ACTIVE_SESSION_KEY,
  activeSession,
  activeSessionSyncAdapter,
  KNOWN_SESSIONS_KEY,
  knownSessionsSyncAdapter,
  linkSessionStore,
  listenActiveSessionChanges,
  sendSessionStart,
  touchSession,
  updateActiveSession,
} from "../features/sessions/sessions.store";
import { addAttachmentRows, linkTurnSessions } from "../features/turn/turn.store";
import { cancelVoiceTurn, linkController } from "../features/voice/controller";
import { linkRuntimeBridge } from "../features/voice/KavoRuntimeBridge";
import { linkProtocol } from "../features/voice/protocol";
import { linkSpeechMode } from "../features/voice/speechMode";
import { currentUser, linkAuth } from "../features/auth/auth.store";
import { authVault } from "../features/auth/authVault";
import { linkWiring, teardownSession } from "../features/wiring/wsSession";
import { clearAccountState, meState, scheduleWalletRefresh } from "../features/account/account.store";
import { userAlias } from "../features/account/alias.store";
import { applyHistoryPage, forgetSessionHistory, loadSessionHistory } from "../features/history/sessionHistory.store";
import {
  linkClientStateSync,
  notifyLocalChange,
  registerSyncedKey,
  stopClientStateSync,
} from "../features/sync/clientState.store";
import { checkStateOwner } from "../features/sync/stateOwner";
import { captureTurnScreenshot } from "../features/attachments/buildAttachment";
import { comboFromKeyEvent } from "../features/hotkeys/hotkeyCombo";
import { currentHotkeyBindings } from "../features/hotkeys/hotkeys.store";
import {
  linkOverlayPrefs,
  OVERLAY_PREFS_KEY,
  overlayPrefsSyncAdapter,
  voiceAnswerEnabled,
} from "../features/overlay/overlayPrefs.store";
import { moveOverlayToCorner } from "../features/overlay/overlayWindow";
import { linkGames } from "../features/games/gamesLinks";
import { linkKnowledge } from "../features/knowledge/knowledgeLinks";
import { resetUserGameSourcesForSignOut } from "../features/knowledge/userSources.store";
import { linkProfileMenu } from "../features/profile/profileLinks";
import { postNotice } from "../features/hub/notices";
import { setPaneSuppressed } from "./paneSuppressed.store";
import { paneSuppressed } from "./paneSuppressed.store";
import { linkBrowserFeature } from "../features/browser/wiring";
import { storedAgentBrowserMode } from "../features/browser/browser.store";

let linked = false;

export function linkFeatures(): void {
  if (linked) return;
  linked = true;
  linkTurnSessions({
    activeSessionId: () => activeSession().sessionId,
    markSessionUsed: (sessionId) => touchSession(sessionId),
  });
  linkSessionStore({
    sendControl: (json) => sendWsControl(json),
    notifyLocalChange,
    loadHistory: (sessionId) => void loadSessionHistory(sessionId),
    forgetHistory: (sessionId) => void forgetSessionHistory(sessionId),
    configExtras: () => {
      const me = meState();
      return {
        userAlias: userAlias(),
        languagePreference: me.status === "ready" ? me.data.profile.language_preference : null,
        browserPolicy: storedAgentBrowserMode(),
      };
    },
  });
  registerSyncedKey(KNOWN_SESSIONS_KEY, knownSessionsSyncAdapter);
  registerSyncedKey(ACTIVE_SESSION_KEY, activeSessionSyncAdapter);
  linkClientStateSync({ currentUserId: () => currentUser()?.id ?? null });
  linkProtocol({
    activeSessionId: () => activeSession().sessionId,
    sendSessionStart,
    setSessionModelRoute: (modelId) => {
      updateActiveSession({ modelRouteId: modelId }, { sync: false });
    },
    player: getTtsPlayer,
    voiceAnswerEnabled,
    cancelVoiceTurn: () => cancelVoiceTurn({ persistStopped: true }),
    sessionHistory: (page) => applyHistoryPage(page.sessionId, page.turns, page.hasMore),
    scheduleWalletRefresh: (reason, turnId, untypedThrottle) =>
      scheduleWalletRefresh(reason, turnId, { throttleUntyped: untypedThrottle !== false }),
  });
  linkController({
    activeSessionId: () => activeSession().sessionId,
    sendSessionStart,
    setSessionBehaviorMode: (mode) => {
      updateActiveSession({ behaviorMode: mode });
    },
    captureScreenshot: captureTurnScreenshot,
    addAttachmentRows: (attachments) => addAttachmentRows(attachments as Parameters<typeof addAttachmentRows>[0]),
    hotkeyBindings: currentHotkeyBindings,
    comboFromKeyEvent: (e) => comboFromKeyEvent(e).combo,
  });
  linkRuntimeBridge({ onStart: () => void listenActiveSessionChanges() });
  linkSpeechMode({
    sessionSttMode: () => activeSession().sttMode,
    setSessionSttMode: (mode) => {
      updateActiveSession({ sttMode: mode }, { sync: false });
    },
  });
  linkAuth({
    teardownBackendSession: teardownSession,
    checkStateOwner,
    stopClientStateSync,
    resetKnowledgeSources: resetUserGameSourcesForSignOut,
    clearAccountState,
  });
  linkWiring({
    readSessionId: () => authVault.getSessionId(),
    writeSessionId: (id) => authVault.setSessionId(id),
  });
  linkOverlayPrefs({ notifyLocalChange, moveToCorner: (corner) => void moveOverlayToCorner(corner) });
  registerSyncedKey(OVERLAY_PREFS_KEY, overlayPrefsSyncAdapter);
  linkGames({ registerSyncedKey, setTurnGameSwitch: (run) => linkController({ activeGameSwitch: run }) });
  linkKnowledge({ notifyLocalChange, registerSyncedKey, currentUserId: () => currentUser()?.id ?? null });
  linkProfileMenu({ toast: (key, vars) => void postNotice(key, vars), setPaneSuppressed });
  linkBrowserFeature({ notifyLocalChange, paneSuppressed });
}
