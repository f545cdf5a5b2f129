import "../../styles/components.css";
import "./hub.css";
import { createSignal, For, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import type { ResizablePane } from "../../ui/resizablePane";
import { SessionRow } from "../sessionList/SessionRow";
import type { SessionRecord } from "../sessions/sessionRecord";
import { SIDEBAR_DEFAULT_WIDTH, type HubScreen } from "./hubPrefs";

export const UNIVERSAL_ROWS_SHOWN = 5;

export interface HubSidebarProps {
  screen: HubScreen;
  activeSessionId: string;
  universal: readonly SessionRecord[];
  archived: readonly SessionRecord[];
  pane: ResizablePane;
  debug: boolean;
  /** The games section, when the library fills it. */
  games?: JSX.Element;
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

        {props.games}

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
    </aside>
  );
}
