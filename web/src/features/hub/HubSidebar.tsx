import "../../styles/components.css";
import "./hub.css";
import { createSignal, For, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import type { ResizablePane } from "../../ui/resizablePane";
import { SessionRow } from "../sessionList/SessionRow";
import type { SessionRecord } from "../sessions/sessionRecord";
import { SIDEBAR_DEFAULT_WIDTH, type HubScreen, type SeedGame } from "./hubPrefs";

export const UNIVERSAL_ROWS_SHOWN = 5;
export const GAME_ROWS_SHOWN = 3;

export interface HubSidebarProps {
  screen: HubScreen;
  activeSessionId: string;
  universal: readonly SessionRecord[];
  archived: readonly SessionRecord[];
  pane: ResizablePane;
  debug: boolean;
  /** Games that have sessions, newest session first. */
  games: readonly SeedGame[];
  sessionsOf: (gameId: string) => readonly SessionRecord[];
  isGameRunning: (gameId: string) => boolean;
  /** The game whose profile shows, if any. */
  profileGameId: string | null;
  /** The game whose actions menu is open, if any. */
  gameMenuOpenId: string | null;
  onOpenGameProfile: (gameId: string) => void;
  onNewSessionForGame: (gameId: string) => void;
  onGameMenu: (gameId: string, anchor: DOMRect) => void;
  /** The update button and the profile menu at the bottom, when their features fill them. */
  updateButton?: JSX.Element;
  /** A game's mark with its art, when the games feature draws it; else its letters. */
  gameMark?: (game: SeedGame) => JSX.Element;
  profileMenu?: JSX.Element;
  onHome: () => void;
  onOpenUniversal: (sessionId?: string) => void;
  onNewUniversal: () => void;
  onOpenSession: (sessionId: string) => void;
  onSessionMenu: (event: MouseEvent, session: SessionRecord) => void;
  onSkills: () => void;
  onAgents: () => void;
}

export function HubSidebar(props: HubSidebarProps): JSX.Element {
  const [expanded, setExpanded] = createSignal(false);
  const [archivedOpen, setArchivedOpen] = createSignal(false);
  const shown = () => (expanded() ? props.universal : props.universal.slice(0, UNIVERSAL_ROWS_SHOWN));
  const hidden = () => props.universal.length - UNIVERSAL_ROWS_SHOWN;
  const row = (open: (s: SessionRecord) => void) => (session: SessionRecord) => (
    <SessionRow session={session} active={session.sessionId === props.activeSessionId} onSelect={open} onContextMenu={props.onSessionMenu} />
  );

  return (
    <aside
      class="concept-sidebar kavo-hub-sidebar"
      style={props.pane.width() !== null ? { width: `${props.pane.width()}px` } : undefined}
    >
      <div
        class="kavo-hub-sidebar__resize"
        classList={{ "is-dragging": props.pane.dragging() }}
        aria-label={translate("hub.sidebar.resize.aria")}
        {...props.pane.handleProps(SIDEBAR_DEFAULT_WIDTH)}
      />
      <div class="kavo-hub-sidebar__brand">
        <Icons.spark size={24} aria-hidden="true" />
        <span class="kavo-hub-sidebar__brand-title">{translate("hub.sidebar.brand.title")}</span>
        <span class="concept-chip concept-chip--accent">{translate("hub.sidebar.brand.beta")}</span>
      </div>
      <nav class="kavo-hub-sidebar__scroll">
        <button type="button" class="concept-nav-item" classList={{ "is-active": props.screen === "home" }} onClick={() => props.onHome()}>
          <Icons.home aria-hidden="true" />
          <span>{translate("hub.sidebar.nav.home")}</span>
        </button>

        <div class="kavo-hub-sidebar__group-row">
          <button type="button" class="concept-nav-item" aria-label={translate("hub.sidebar.kavo.aria_label")} onClick={() => props.onOpenUniversal()}>
            <Icons.spark aria-hidden="true" />
            <span>{translate("hub.sidebar.kavo.heading")}</span>
          </button>
          <button
            type="button"
            class="kavo-hub-sidebar__plus"
            aria-label={translate("hub.session.new.aria_universal")}
            title={translate("hub.session.new.title_universal")}
            onClick={() => props.onNewUniversal()}
          >
            <Icons.plus size={14} aria-hidden="true" />
          </button>
        </div>
        <div class="kavo-hub-sidebar__sessions" classList={{ "is-expanded": expanded() }} data-testid="universal-sessions">
          <For each={shown()}>{row((s) => props.onOpenUniversal(s.sessionId))}</For>
        </div>
        <Show when={hidden() > 0}>
          <Show
            when={expanded()}
            fallback={
              <button type="button" class="kavo-hub-sidebar__more" aria-label={translate("hub.sidebar.sessions.more.aria_universal", { count: hidden() })} onClick={() => setExpanded(true)}>
                {translate("hub.sidebar.sessions.more", { count: hidden() })}
              </button>
            }
          >
            <button type="button" class="kavo-hub-sidebar__more" aria-label={translate("hub.sidebar.sessions.less.aria_universal")} onClick={() => setExpanded(false)}>
              {translate("hub.sidebar.sessions.less")}
            </button>
          </Show>
        </Show>

        <Show when={props.games.length > 0}>
          <div class="concept-section-label kavo-hub-sidebar__heading">{translate("hub.sidebar.games.heading")}</div>
          <For each={props.games}>
            {(game) => (
              <SidebarGame
                game={game}
                sessions={props.sessionsOf(game.id)}
                running={props.isGameRunning(game.id)}
                active={props.profileGameId === game.id}
                menuOpen={props.gameMenuOpenId === game.id}
                row={row((s) => props.onOpenSession(s.sessionId))}
                onOpen={() => props.onOpenGameProfile(game.id)}
                onNew={() => props.onNewSessionForGame(game.id)}
                onMenu={(rect) => props.onGameMenu(game.id, rect)}
                mark={props.gameMark}
              />
            )}
          </For>
        </Show>

        <Show when={props.archived.length > 0}>
          <button type="button" class="kavo-hub-sidebar__archived" aria-expanded={archivedOpen()} onClick={() => setArchivedOpen((v) => !v)}>
            <Icons.chevron size={12} aria-hidden="true" style={{ transform: archivedOpen() ? "rotate(180deg)" : undefined }} />
            <span>{translate("hub.session.archived.heading")}</span>
            <span class="kavo-hub-sidebar__count">{props.archived.length}</span>
          </button>
          <Show when={archivedOpen()}>
            <For each={props.archived}>{row((s) => props.onOpenSession(s.sessionId))}</For>
          </Show>
        </Show>

        <div class="concept-section-label kavo-hub-sidebar__heading">{translate("hub.sidebar.build.heading")}</div>
        <Show when={props.debug}>
          <button type="button" class="concept-nav-item" classList={{ "is-active": props.screen === "skills" }} onClick={() => props.onSkills()}>
            <Icons.bolt aria-hidden="true" />
            <span>{translate("hub.sidebar.nav.skills")}</span>
          </button>
        </Show>
        <button type="button" class="concept-nav-item" classList={{ "is-active": props.screen === "agents" }} onClick={() => props.onAgents()}>
          <Icons.agents aria-hidden="true" />
          <span>{translate("hub.sidebar.nav.agents")}</span>
        </button>
      </nav>
      <Show when={props.updateButton !== undefined || props.profileMenu !== undefined}>
        <div class="kavo-hub-sidebar__bottom">
          {props.updateButton}
          {props.profileMenu}
        </div>
      </Show>
    </aside>
  );
}

/** The mark of a game: its first letters on its accent colour. */
function GameMark(props: { game: SeedGame }): JSX.Element {
  return (
    <span class="kavo-hub-sidebar__game-mark" style={{ background: props.game.accent }} aria-hidden="true">
      {props.game.name.slice(0, 3).toUpperCase()}
    </span>
  );
}

function SidebarGame(props: {
  game: SeedGame;
  sessions: readonly SessionRecord[];
  running: boolean;
  active: boolean;
  menuOpen: boolean;
  row: (session: SessionRecord) => JSX.Element;
  onOpen: () => void;
  onNew: () => void;
  onMenu: (anchor: DOMRect) => void;
  mark?: (game: SeedGame) => JSX.Element;
}): JSX.Element {
  const [expanded, setExpanded] = createSignal(false);
  const shown = () => (expanded() ? props.sessions : props.sessions.slice(0, GAME_ROWS_SHOWN));
  const hidden = () => props.sessions.length - GAME_ROWS_SHOWN;
  const name = () => props.game.name;
  return (
    <div class="kavo-hub-sidebar__game" data-game-id={props.game.id}>
      <div class="kavo-hub-sidebar__group-row">
        <button type="button" class="concept-nav-item kavo-hub-sidebar__game-row" classList={{ "is-active": props.active }} onClick={() => props.onOpen()}>
          {props.mark ? props.mark(props.game) : <GameMark game={props.game} />}
          <span class="kavo-hub-sidebar__game-name">{name()}</span>
          <span class="kavo-hub-sidebar__game-status" classList={{ "is-live": props.running }}>
            {props.running ? translate("hub.sidebar.game.live") : "*"}
          </span>
        </button>
        <button
          type="button"
          class="kavo-hub-sidebar__plus"
          aria-label={translate("hub.session.new.aria_for_game", { game: name() })}
          title={translate("hub.session.new.title_for_game", { game: name() })}
          onClick={() => props.onNew()}
        >
          <Icons.plus size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          class="kavo-hub-sidebar__plus"
          aria-label={translate("hub.sidebar.game.actions.aria_for_game", { game: name() })}
          title={translate("hub.sidebar.game.actions.title_for_game", { game: name() })}
          aria-haspopup="menu"
          aria-expanded={props.menuOpen}
          onClick={(event) => props.onMenu(event.currentTarget.getBoundingClientRect())}
        >
          <Icons.more size={14} aria-hidden="true" />
        </button>
      </div>
      <div class="kavo-hub-sidebar__sessions">
        <For each={shown()}>{props.row}</For>
      </div>
      <Show when={hidden() > 0}>
        <Show
          when={expanded()}
          fallback={
            <button
              type="button"
              class="kavo-hub-sidebar__more"
              aria-label={translate("hub.sidebar.sessions.more.aria_for_game", { count: hidden(), game: name() })}
              onClick={() => setExpanded(true)}
            >
              {translate("hub.sidebar.sessions.more", { count: hidden() })}
            </button>
          }
        >
          <button
            type="button"
            class="kavo-hub-sidebar__more"
            aria-label={translate("hub.sidebar.sessions.less.aria_for_game", { game: name() })}
            onClick={() => setExpanded(false)}
          >
            {translate("hub.sidebar.sessions.less")}
          </button>
        </Show>
      </Show>
    </div>
  );
}
