// The hub's frame: sidebar, top bar and the current screen, the session menus and the notices.
import "../../styles/components.css";
import "./hub.css";
import { createEffect, createSignal, For, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { hasNativeShell, listen, type Unlisten } from "../../native/bridge";
import { translate } from "../../i18n/translate";
import { createResizablePane } from "../../ui/resizablePane";
import { currentHotkeyBindings } from "../hotkeys/hotkeys.store";
import { ErrorZone } from "../sessionList/ErrorZone";
import { SessionContextMenu } from "../sessionList/SessionContextMenu";
import { SessionRenamePopover } from "../sessionList/SessionRenamePopover";
import { syncSessionsFromBackend, wireSessionRemoteSync } from "../sessionList/sessionRemote";
import type { BehaviorMode, SessionRecord } from "../sessions/sessionRecord";
import {
  activateSession,
  activeSession,
  archivedSessions,
  archiveSession,
  deleteSession,
  markSessionRead,
  renameSession,
  sessionsForGame,
  setSessionPinned,
  setSessionUnread,
  stampActivity,
  startOrResumeSession,
  unarchiveSession,
  universalSessions,
} from "../sessions/sessions.store";
import { notifyLocalChange, registerSyncedKey } from "../sync/clientState.store";
import { wsStatus } from "../turn/turn.store";
import { runtimeBehaviorMode, setRuntimeBehaviorMode } from "../voice/controller";
import { HubSidebar } from "./HubSidebar";
import { HubTopBar } from "./HubTopBar";
import {
  HUB_UI_PREFS_KEY,
  hubUiPrefsSyncAdapter,
  initialHubState,
  mergeHubUiPrefs,
  readHubUiPrefs,
  returnScreenAfter,
  SIDEBAR_LIMITS,
  SIDEBAR_WIDTH_KEY,
  universalSeed,
  type HubScreen,
} from "./hubPrefs";
import { dismissNotice, hubNotices, noticeTone, postNotice, type HubNotice } from "./notices";

export interface HubAppProps {
  demo?: boolean;
  debug?: boolean;
  queryScreen?: string | null;
  /** Screens the later parts of the hub fill; an unfilled one stays empty. */
  screens?: Partial<Record<HubScreen, (nav: HubNavigation) => JSX.Element>>;
  /** True once the user's profile has loaded: the backend's session list is merged then. */
  profileReady?: () => boolean;
  writeClipboard?: (text: string) => Promise<void>;
  /** True while the profile or the wallet request reports an expired or missing sign-in. */
  authExpired?: () => boolean;
  signOut?: () => void;
}

export const EXPIRED_SIGN_OUT_DELAY_MS = 2000;

export interface HubNavigation {
  screen: () => HubScreen;
  returnScreen: () => HubScreen;
  setScreen: (screen: HubScreen) => void;
  openSession: (sessionId: string, from?: HubScreen) => void;
  openUniversal: (sessionId?: string) => void;
}

function NoticeText(props: { notice: HubNotice }): JSX.Element {
  return <>{typeof props.notice.key === "object" ? props.notice.key.text : translate(props.notice.key, props.notice.vars)}</>;
}

export function HubApp(props: HubAppProps): JSX.Element {
  const demo = props.demo === true;
  const start = initialHubState({ demo, queryScreen: props.queryScreen ?? null, stored: readHubUiPrefs(), active: activeSession() });
  const [screen, setScreen] = createSignal<HubScreen>(start.screen);
  const [returnScreen, setReturnScreen] = createSignal<HubScreen>("home");
  const [selectedGameId, setSelectedGameId] = createSignal<string | null>(start.selectedGameId);
  const [behaviorMode, setBehaviorModeSignal] = createSignal<BehaviorMode>(start.behaviorMode);
  const pane = createResizablePane({ ...SIDEBAR_LIMITS, storageKey: SIDEBAR_WIDTH_KEY });
  const startOptions = () => (demo ? { sync: false, publish: false, intent: "auto" as const } : { intent: "new" as const });

  const [menu, setMenu] = createSignal<{ session: SessionRecord; at: { x: number; y: number }; anchor: HTMLElement | null } | null>(null);
  const [rename, setRename] = createSignal<{ session: SessionRecord; at: { x: number; y: number } } | null>(null);

  const takeMode = (mode: BehaviorMode | undefined) => {
    if (!mode || mode === behaviorMode()) return;
    setBehaviorModeSignal(mode);
    setRuntimeBehaviorMode(mode);
  };

  const openUniversal = (sessionId?: string) => {
    stampActivity();
    const list = universalSessions();
    if (sessionId !== undefined) {
      const found = list.find((s) => s.sessionId === sessionId);
      if (!found) {
        console.warn("[openUniversal] requested sessionId not found, not opening:", sessionId);
        return;
      }
      activateSession(found.sessionId, "sidebar", { sync: true, publish: true });
      if (found.unread) markSessionRead(found.sessionId);
    } else if (list[0]) {
      activateSession(list[0].sessionId, "sidebar", { sync: true, publish: true });
      if (list[0].unread) markSessionRead(list[0].sessionId);
    } else {
      startOrResumeSession(universalSeed("sidebar"), startOptions());
    }
    setReturnScreen("home");
    setScreen("workspace");
  };

  const newUniversal = () => {
    stampActivity();
    startOrResumeSession(universalSeed("sidebar"), startOptions());
    setReturnScreen("home");
    setScreen("workspace");
  };

  const openSession = (sessionId: string, from: HubScreen = screen()) => {
    stampActivity();
    const record = activateSession(sessionId);
    if (!record) return;
    if (record.gameId) setSelectedGameId(record.gameId);
    takeMode(record.behaviorMode);
    setReturnScreen(returnScreenAfter(from, returnScreen()));
    setScreen("workspace");
    if (record.unread) markSessionRead(sessionId);
  };

  /** After the active session was archived or deleted. */
  const leaveRemoved = (session: SessionRecord, wasActive: boolean) => {
    if (!wasActive) return;
    const next = session.gameId ? sessionsForGame(session.gameId)[0] : undefined;
    if (next) openSession(next.sessionId);
    else if (session.gameId) openUniversal();
    else setScreen("home");
  };

  const closeMenu = () => {
    const anchor = menu()?.anchor;
    setMenu(null);
    // A rename popover opened from the menu keeps the focus.
    if (!rename()) anchor?.focus?.();
  };

  const nav: HubNavigation = { screen, returnScreen, setScreen, openSession, openUniversal };

  // Persisting the screen model.
  createEffect(() => {
    const state = { screen: screen(), selectedGameId: selectedGameId(), behaviorMode: behaviorMode(), activeSessionId: activeSession().sessionId };
    if (!demo) mergeHubUiPrefs({ ...state, updatedAt: Date.now() }, notifyLocalChange);
  });

  // Following the active session.
  createEffect(
    on(
      () => activeSession(),
      (session) => {
        if (session.gameId && screen() === "workspace") setSelectedGameId(session.gameId);
        takeMode(session.behaviorMode);
      },
    ),
  );

  // The backend's session list, once the profile has loaded.
  let merged = false;
  createEffect(() => {
    if (merged || demo || !props.profileReady?.()) return;
    merged = true;
    void syncSessionsFromBackend();
  });

  // An expired sign-in: the notice, then the sign-out; once until the error clears.
  let expiredLatch = false;
  let signOutTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(signOutTimer));
  createEffect(() => {
    const expired = props.authExpired?.() === true;
    if (!expired) {
      expiredLatch = false;
      return;
    }
    if (expiredLatch) return;
    expiredLatch = true;
    postNotice("auth.session_expired");
    signOutTimer = setTimeout(() => props.signOut?.(), EXPIRED_SIGN_OUT_DELAY_MS);
  });

  const unlisten: Array<Promise<Unlisten>> = [];
  onMount(() => {
    registerSyncedKey(HUB_UI_PREFS_KEY, hubUiPrefsSyncAdapter);
    wireSessionRemoteSync();
    if (!hasNativeShell()) return;
    unlisten.push(
      listen("kavo://hotkey-pressed", () => {
        if (screen() === "workspace") return;
        setReturnScreen(screen());
        const game = activeSession().gameId;
        if (game) setSelectedGameId(game);
        setScreen("workspace");
      }).catch(() => () => {}),
      listen("kavo://hub-focus", (event) => {
        const target = (event.payload as { target?: unknown } | null)?.target;
        const hasGame = Boolean(activeSession().gameId);
        if (target === "session" && hasGame) setScreen("workspace");
        else if (target === "error") {
          setScreen(hasGame ? "workspace" : "home");
          queueMicrotask(() => document.querySelector("[data-error-anchor]")?.scrollIntoView({ behavior: "smooth", block: "center" }));
        }
      }).catch(() => () => {}),
    );
  });
  onCleanup(() => {
    for (const u of unlisten) void u.then((stop) => stop());
  });

  const menuActions = {
    onPin: (s: SessionRecord) => {
      setSessionPinned(s.sessionId, !s.pinned);
      postNotice(s.pinned ? "hub.session.toast.unpinned" : "hub.session.toast.pinned");
    },
    onRename: (s: SessionRecord) => {
      const current = menu();
      const rect = current?.anchor?.getBoundingClientRect();
      setRename({ session: s, at: rect ? { x: rect.left, y: rect.bottom + 4 } : { x: current?.at.x ?? 0, y: (current?.at.y ?? 0) + 8 } });
    },
    onToggleUnread: (s: SessionRecord) => (s.unread ? markSessionRead(s.sessionId) : setSessionUnread(s.sessionId, true)),
    onArchive: (s: SessionRecord) => {
      const wasActive = activeSession().sessionId === s.sessionId;
      archiveSession(s.sessionId);
      leaveRemoved(s, wasActive);
      postNotice("hub.session.toast.archived");
    },
    onUnarchive: (s: SessionRecord) => {
      unarchiveSession(s.sessionId);
      postNotice("hub.session.toast.unarchived");
    },
    onCopyId: (s: SessionRecord) => {
      const write = props.writeClipboard ?? ((text: string) => navigator.clipboard.writeText(text));
      void Promise.resolve()
        .then(() => write(s.sessionId))
        .then(() => postNotice("hub.session.toast.id_copied"))
        .catch(() => {});
    },
    onDelete: (s: SessionRecord) => {
      const wasActive = activeSession().sessionId === s.sessionId;
      deleteSession(s.sessionId);
      leaveRemoved(s, wasActive);
      postNotice("hub.session.toast.deleted");
    },
  };

  // The profile needs a game; without one the home screen shows.
  const shownScreen = (): HubScreen => (screen() === "profile" && !selectedGameId() ? "home" : screen());
  const currentScreen = () => (
    <ErrorZone zone={shownScreen()} resetKey={shownScreen()}>
      {props.screens?.[shownScreen()]?.(nav)}
    </ErrorZone>
  );

  return (
    <div class="concept-app kavo-hub-app" data-screen={shownScreen()}>
      <Show
        when={screen() !== "workspace"}
        fallback={<main class="kavo-hub-workspace">{currentScreen()}</main>}
      >
        <HubSidebar
          screen={shownScreen()}
          activeSessionId={activeSession().sessionId}
          universal={universalSessions()}
          archived={archivedSessions()}
          pane={pane}
          debug={props.debug === true}
          onHome={() => setScreen("home")}
          onOpenUniversal={openUniversal}
          onNewUniversal={newUniversal}
          onOpenSession={(id) => openSession(id, "home")}
          onSessionMenu={(event, session) =>
            setMenu({ session, at: { x: event.clientX, y: event.clientY }, anchor: event.currentTarget instanceof HTMLElement ? event.currentTarget : null })
          }
          onSkills={() => setScreen("skills")}
          onAgents={() => setScreen("agents")}
        />
        <div class="concept-main">
          <HubTopBar wsStatus={wsStatus()} mode={runtimeBehaviorMode()} askCombo={currentHotkeyBindings().ask_combo} onMode={(mode) => setRuntimeBehaviorMode(mode)} />
          <main class="kavo-hub-screen">{currentScreen()}</main>
        </div>
      </Show>
      <SessionContextMenu session={menu()?.session} anchor={menu()?.at} onClose={closeMenu} {...menuActions} />
      <SessionRenamePopover
        session={rename()?.session}
        anchor={rename()?.at}
        onSave={(id, text) => {
          const renamed = renameSession(id, text);
          setRename(null);
          if (renamed) postNotice("hub.session.toast.renamed");
        }}
        onCancel={() => setRename(null)}
      />
      <div class="kavo-hub-notices" role="status" aria-live="polite">
        <For each={hubNotices()}>
          {(notice) => (
            <div class={`kavo-hub-notice kavo-hub-notice--${noticeTone(notice)}`} onClick={() => dismissNotice(notice.id)}>
              <NoticeText notice={notice} />
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
