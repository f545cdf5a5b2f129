// The hub's frame: sidebar, top bar and the current screen, the session menus and the notices.
import "../../styles/components.css";
import "./hub.css";
import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import { hasNativeShell, listen, type Unlisten } from "../../native/bridge";
import { translate } from "../../i18n/translate";
import { createResizablePane } from "../../ui/resizablePane";
import { formatCombo } from "../hotkeys/hotkeyCombo";
import { currentHotkeyBindings } from "../hotkeys/hotkeys.store";
import { loadSessionHistory, registerHistoryPersistence } from "../history/sessionHistory.store";
import { overlayPrefs } from "../overlay/overlayPrefs.store";
import { gamesByRecentSession } from "../sessionList/chatBlocks";
import { ErrorZone } from "../sessionList/ErrorZone";
import { SessionContextMenu } from "../sessionList/SessionContextMenu";
import { SessionRenamePopover } from "../sessionList/SessionRenamePopover";
import { sessionsDeletedHere, syncSessionsFromBackend, wireSessionRemoteSync } from "../sessionList/sessionRemote";
import type { BehaviorMode, SessionRecord } from "../sessions/sessionRecord";
import {
  activateSession,
  activeSession,
  archivedSessions,
  archiveSession,
  deleteSession,
  equipAgent,
  knownSessions,
  markSessionRead,
  recentSessionsForGame,
  renameSession,
  sessionsForGame,
  setSessionPinned,
  setSessionUnread,
  stampActivity,
  startOrResumeSession,
  unarchiveSession,
  universalSessions,
  updateActiveSession,
  type EquipResult,
  type SessionAgent,
} from "../sessions/sessions.store";
import { notifyLocalChange, registerSyncedKey } from "../sync/clientState.store";
import { modelRouteUsed, wsStatus } from "../turn/turn.store";
import { runtimeBehaviorMode, runtimeSttMode, setRuntimeBehaviorMode } from "../voice/controller";
import { HubSidebar } from "./HubSidebar";
import { HubTopBar } from "./HubTopBar";
import {
  buildSessionSeed,
  DEFAULT_GAME_ACCENT,
  gamesOfSessions,
  HUB_UI_PREFS_KEY,
  hubUiPrefsSyncAdapter,
  isHubScreen,
  initialHubState,
  mergeHubUiPrefs,
  readHubUiPrefs,
  returnScreenAfter,
  SIDEBAR_LIMITS,
  SIDEBAR_WIDTH_KEY,
  universalSeed,
  type HubScreen,
  type SeedGame,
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
  /** The hub's games (library and detection); without it the games the sessions name. */
  games?: () => readonly SeedGame[];
  /** The game the profile and workspace show; without it the one chosen from `games`. */
  currentGame?: (selectedGameId: string | null) => SeedGame | null;
  isGameRunning?: (gameId: string) => boolean;
  /** A sidebar game's mark with its art. */
  gameMark?: (game: SeedGame) => JSX.Element;
  /** The actions menu of a sidebar game, while one is open. */
  gameMenu?: (menu: GameMenuRequest) => JSX.Element;
  /** The bottom of the sidebar and the billing part of the top bar, when their features fill them. */
  updateButton?: JSX.Element;
  profileMenu?: JSX.Element;
  billing?: JSX.Element;
  /** The running-game nudge above the frame, and popovers of other features (game rename, visuals picker). */
  nudge?: JSX.Element;
  popovers?: JSX.Element;
  /** Runs first at mount: the splash may end. */
  onMounted?: () => void;
  /** Start-up steps of other features (update check, library enrichment, detection), before the events. */
  onStartup?: (nav: HubNavigation) => void;
  /** Drops a deleted session's browser tabs. */
  dropSessionTabs?: (sessionId: string) => void;
  /** Reloads the agents the workspace offers. */
  reloadWorkspaceAgents?: () => void;
}

export interface GameMenuRequest {
  gameId: string;
  anchor: DOMRect;
  close: () => void;
}

export const EXPIRED_SIGN_OUT_DELAY_MS = 2000;

export interface HubNavigation {
  screen: () => HubScreen;
  returnScreen: () => HubScreen;
  setScreen: (screen: HubScreen) => void;
  selectedGameId: () => string | null;
  setSelectedGameId: (gameId: string | null) => void;
  behaviorMode: () => BehaviorMode;
  setBehaviorMode: (mode: BehaviorMode) => void;
  openSession: (sessionId: string, from?: HubScreen) => void;
  openUniversal: (sessionId?: string) => void;
  openGameProfile: (gameId: string) => void;
  newWorkspaceSession: () => void;
  newSessionForGame: (gameId: string) => void;
  openWorkspaceForGame: (from: string, gameId?: string | null, title?: string, intent?: "new" | "auto") => void;
  openAgents: (agentId?: string) => void;
  /** The agent the agents screen opens with; cleared when the screen leaves `agents`. */
  agentsInitialAgentId: () => string | null;
  onEquipAgent: (agent: SessionAgent) => { outcome: EquipResult };
  /** The context menu of a session row, wherever the row is shown. */
  openSessionMenu: (event: MouseEvent, session: SessionRecord) => void;
}

/** Voice answers switched off in the overlay turn a "Full" coverage off at start. */
export function normaliseVoiceCoverageAtStart(): void {
  if (!overlayPrefs().voice_answer_enabled && activeSession().voiceCoverage === "Full") updateActiveSession({ voiceCoverage: "Off" });
}

/** The game the profile and workspace show: the selected one, else the active session's, else the first. */
export function chooseCurrentGame(games: readonly SeedGame[], selectedGameId: string | null, active: SessionRecord): SeedGame | null {
  const selected = selectedGameId ? games.find((g) => g.id === selectedGameId) : undefined;
  if (selected) return selected;
  if (active.gameId) {
    return (
      games.find((g) => g.id === active.gameId) ?? {
        id: active.gameId,
        name: active.gameName || active.gameId,
        nameIsFallback: !active.gameName,
        accent: active.gameAccent || DEFAULT_GAME_ACCENT,
      }
    );
  }
  return games[0] ?? null;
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

  const [agentsInitialAgentId, setAgentsInitialAgentId] = createSignal<string | null>(null);
  const [gameMenu, setGameMenu] = createSignal<{ gameId: string; anchor: DOMRect } | null>(null);

  const allGames = (): readonly SeedGame[] => props.games?.() ?? gamesOfSessions(knownSessions());
  const currentGame = (): SeedGame | null =>
    props.currentGame ? props.currentGame(selectedGameId()) : chooseCurrentGame(allGames(), selectedGameId(), activeSession());
  const findGame = (gameId: string): SeedGame | undefined => {
    const current = currentGame();
    return allGames().find((g) => g.id === gameId) ?? (current?.id === gameId ? current : undefined);
  };
  const seedFor = (game: SeedGame, source: string, title?: string) =>
    buildSessionSeed(game, behaviorMode(), source, title, {
      recent: recentSessionsForGame(game.id)[0],
      modelRouteUsedId: typeof modelRouteUsed()?.model_id === "string" ? (modelRouteUsed()!.model_id as string) : null,
      sttMode: runtimeSttMode(),
    });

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

  const setBehaviorMode = (mode: BehaviorMode) => {
    setBehaviorModeSignal(mode);
    setRuntimeBehaviorMode(mode);
  };

  const openGameProfile = (gameId: string) => {
    setSelectedGameId(gameId);
    setScreen("profile");
  };

  const newWorkspaceSession = () => {
    stampActivity();
    const gameId = activeSession().gameId;
    if (!gameId) {
      startOrResumeSession(universalSeed("workspace"), startOptions());
      if (screen() !== "workspace" && returnScreen() !== "workspace") setReturnScreen(screen());
      setScreen("workspace");
      return;
    }
    const game = allGames().find((g) => g.id === gameId) ?? currentGame();
    if (!game) {
      openUniversal();
      return;
    }
    const started = startOrResumeSession(seedFor(game, "workspace"), startOptions());
    setSelectedGameId(game.id);
    takeMode(started.behaviorMode);
    setScreen("workspace");
  };

  const newSessionForGame = (gameId: string) => {
    stampActivity();
    const game = findGame(gameId);
    if (!game) return;
    const from = screen();
    const started = startOrResumeSession(seedFor(game, from === "workspace" ? "workspace" : "sidebar"), startOptions());
    setSelectedGameId(game.id);
    takeMode(started.behaviorMode);
    setReturnScreen(from === "workspace" ? returnScreen() : from === "home" || from === "profile" ? from : "home");
    setScreen("workspace");
  };

  const openWorkspaceForGame = (from: string, gameId: string | null = selectedGameId(), title?: string, intent: "new" | "auto" = "new") => {
    stampActivity();
    const current = currentGame();
    const game = gameId ? (findGame(gameId) ?? undefined) : (current ?? undefined);
    if (!game) {
      openUniversal();
      return;
    }
    const source = from === "home" || from === "profile" || from === "workspace" ? from : "sidebar";
    const options = demo ? startOptions() : { intent };
    const started = startOrResumeSession(seedFor(game, source, title), options);
    setSelectedGameId(game.id);
    takeMode(started.behaviorMode);
    setReturnScreen(from === "workspace" ? returnScreen() : isHubScreen(from) ? from : "home");
    setScreen("workspace");
  };

  const openAgents = (agentId?: string) => {
    setScreen("agents");
    if (agentId !== undefined) setAgentsInitialAgentId(agentId);
  };

  const onEquipAgent = (agent: SessionAgent): { outcome: EquipResult } => {
    const outcome = equipAgent(agent, (gameId) => {
      const game = findGame(gameId);
      return game ? seedFor(game, "agents") : null;
    });
    if (outcome === "switched" && agent.gameId) setSelectedGameId(agent.gameId);
    props.reloadWorkspaceAgents?.();
    return { outcome };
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
    const open = menu();
    setMenu(null);
    // A rename popover opened from the menu keeps the focus.
    if (!open || rename()) return;
    // The list may have drawn the row anew while the menu was open.
    const row = open.anchor?.isConnected
      ? open.anchor
      : [...document.querySelectorAll<HTMLElement>(".kavo-hub-sidebar [data-session-id], .kavo-ws-left [data-session-id]")].find(
          (el) => el.getAttribute("data-session-id") === open.session.sessionId,
        );
    row?.focus?.();
  };

  const openSessionMenu = (event: MouseEvent, session: SessionRecord) =>
    setMenu({ session, at: { x: event.clientX, y: event.clientY }, anchor: event.currentTarget instanceof HTMLElement ? event.currentTarget : null });

  const nav: HubNavigation = {
    screen,
    returnScreen,
    setScreen,
    selectedGameId,
    setSelectedGameId,
    behaviorMode,
    setBehaviorMode,
    openSession,
    openUniversal,
    openGameProfile,
    newWorkspaceSession,
    newSessionForGame,
    openWorkspaceForGame,
    openAgents,
    agentsInitialAgentId,
    onEquipAgent,
    openSessionMenu,
  };

  // The agents screen's first agent lasts while it shows; the workspace offers fresh agents.
  createEffect(
    on(screen, (now) => {
      if (now !== "agents") setAgentsInitialAgentId(null);
      if (now === "workspace") props.reloadWorkspaceAgents?.();
    }),
  );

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

  // A session deleted here stays deleted when an older copy of the list (the synced client state) names it again.
  // After the change that named it has written its list, so that the stored copy loses it too.
  createEffect(() => {
    const deleted = sessionsDeletedHere();
    const back = knownSessions().filter((s) => deleted.has(s.sessionId));
    if (back.length === 0) return;
    queueMicrotask(() => {
      for (const s of back) if (knownSessions().some((k) => k.sessionId === s.sessionId)) deleteSession(s.sessionId);
    });
  });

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
    props.onMounted?.();
    registerSyncedKey(HUB_UI_PREFS_KEY, hubUiPrefsSyncAdapter);
    registerHistoryPersistence();
    wireSessionRemoteSync();
    void loadSessionHistory(activeSession().sessionId);
    normaliseVoiceCoverageAtStart();
    props.onStartup?.(nav);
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
      props.dropSessionTabs?.(s.sessionId);
      deleteSession(s.sessionId);
      leaveRemoved(s, wasActive);
      postNotice("hub.session.toast.deleted");
    },
  };

  // The profile needs a game; without one the home screen shows.
  const shownScreen = createMemo((): HubScreen => (screen() === "profile" && !currentGame() ? "home" : screen()));
  const sidebarGames = () => gamesByRecentSession(allGames(), (g) => sessionsForGame(g.id));
  // A screen is built when its name changes, not when what its builder reads does.
  const currentScreen = () => (
    <ErrorZone zone={shownScreen()} resetKey={shownScreen()}>
      {(() => {
        const name = shownScreen();
        return untrack(() => props.screens?.[name]?.(nav));
      })()}
    </ErrorZone>
  );

  return (
    <div class="concept-app kavo-hub-app" data-screen={shownScreen()}>
      {props.nudge}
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
          onSessionMenu={openSessionMenu}
          onSkills={() => setScreen("skills")}
          onAgents={() => openAgents()}
          games={sidebarGames()}
          sessionsOf={sessionsForGame}
          isGameRunning={(id) => props.isGameRunning?.(id) === true}
          profileGameId={shownScreen() === "profile" ? (currentGame()?.id ?? null) : null}
          gameMenuOpenId={gameMenu()?.gameId ?? null}
          onOpenGameProfile={openGameProfile}
          onNewSessionForGame={newSessionForGame}
          onGameMenu={(gameId, anchor) => setGameMenu({ gameId, anchor })}
          updateButton={props.updateButton}
          profileMenu={props.profileMenu}
          gameMark={props.gameMark}
        />
        <div class="concept-main">
          <HubTopBar
            wsStatus={wsStatus()}
            mode={runtimeBehaviorMode()}
            askCombo={formatCombo(currentHotkeyBindings().ask_combo)}
            onMode={(mode) => setRuntimeBehaviorMode(mode)}
            billing={props.billing}
          />
          <main class="kavo-hub-screen">{currentScreen()}</main>
        </div>
      </Show>
      {props.popovers}
      <Show when={gameMenu()}>
        {(open) => props.gameMenu?.({ gameId: open().gameId, anchor: open().anchor, close: () => setGameMenu(null) })}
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
