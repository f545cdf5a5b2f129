// The workspace's left column: back, the context header, the agent switcher, the sessions,
// the skills and the sources of the session.
import { createEffect, createSignal, For, on, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { EmptyState } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { menuIndexForKey } from "../../ui/menuKeys";
import { SessionRow } from "../sessionList/SessionRow";
import { UniversalAgentSettingsPopover } from "../sessionList/UniversalAgentSettingsPopover";
import type { SessionRecord } from "../sessions/sessionRecord";
import type { SourceCard } from "../turn/sourceCards";
import { SourceRowMenu } from "./SourceRowMenu";

export const SIDEBAR_SESSIONS_SHOWN = 5;
export const SIDEBAR_SOURCES_SHOWN = 5;

export interface WorkspaceGame {
  id: string;
  name: string;
  accent?: string;
  /** The running state line under the name ("Running", "Last opened …"). */
  runtimeText?: string;
  /** The game's own skills, when the session names none. */
  skills?: readonly string[];
  /** The game's art in the sidebar icon size; initials without one. */
  art?: () => JSX.Element;
}

export interface WorkspaceAgent {
  id: string;
  name: string;
  description?: string;
  aliases?: readonly string[];
}

/** A source of the sidebar: a curated resource or one of the user's own. */
export interface WorkspaceSourceRow {
  id: string;
  name: string;
  url?: string;
  host?: string;
  accent?: string;
  /** "mine" for the user's own sources. */
  origin?: string;
  /** The default display label. */
  label?: string;
}

/** The game's sources: their rows (favourites first), favourites and custom names. */
export interface WorkspaceSourcesLink {
  rows(gameId: string): readonly WorkspaceSourceRow[];
  load?(gameId: string): void;
  isFavorite(gameId: string, sourceId: string): boolean;
  toggleFavorite(gameId: string, sourceId: string): void;
  customName(gameId: string, sourceId: string): string | undefined;
  setCustomName(gameId: string, sourceId: string, text: string): void;
}

export interface WorkspaceLeftPanelProps {
  width: number;
  game?: WorkspaceGame | null;
  session: SessionRecord;
  sessions: readonly SessionRecord[];
  onBack: () => void;
  openSession: (sessionId: string) => void;
  newWorkspaceSession: () => void;
  onSessionMenu?: (event: MouseEvent, session: SessionRecord) => void;
  agents?: readonly WorkspaceAgent[];
  activeAgentId?: string | null;
  onSelectAgent?: (agent: WorkspaceAgent) => void;
  openAgents?: () => void;
  sources?: WorkspaceSourcesLink;
  openSourceCard?: (card: SourceCard) => void;
  /** The update button and the profile menu at the bottom. */
  footer?: () => JSX.Element;
}

function initials(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0]!.toUpperCase())
    .join("");
}

/** The skills the sidebar shows: none without a game, the session's list, else the game's. */
export function sidebarSkills(session: Pick<SessionRecord, "gameId" | "selectedSkills">, game: WorkspaceGame | null | undefined): string[] {
  if (!session.gameId) return [];
  const list: unknown[] = Array.isArray(session.selectedSkills) ? session.selectedSkills : [...(game?.skills ?? [])];
  return list.map((s) => (typeof s === "string" ? s : typeof s === "object" && s !== null && typeof (s as { name?: unknown }).name === "string" ? (s as { name: string }).name : "")).filter((s) => s !== "");
}

function faviconUrl(url: string): string | null {
  try {
    const parsed = new URL(/^[a-z][a-z0-9+.-]*:/i.test(url) ? url : `https://${url}`);
    return parsed.host ? `https://${parsed.host}/favicon.ico` : null;
  } catch {
    return null;
  }
}

function SourceIcon(props: { url?: string }): JSX.Element {
  const [failed, setFailed] = createSignal(false);
  const icon = () => (props.url ? faviconUrl(props.url) : null);
  return (
    <Show when={icon() && !failed()} fallback={<Icons.globe size={14} aria-hidden="true" />}>
      <img class="kavo-ws-source__favicon" src={icon()!} alt="" width={14} height={14} onError={() => setFailed(true)} />
    </Show>
  );
}

function SourceRow(props: {
  row: WorkspaceSourceRow;
  gameId: string;
  link: WorkspaceSourcesLink;
  renaming: boolean;
  onMenu: (at: { x: number; y: number }) => void;
  onRenameDone: () => void;
  openSourceCard?: (card: SourceCard) => void;
}): JSX.Element {
  const custom = () => props.link.customName(props.gameId, props.row.id);
  const name = () => custom() || props.row.label || props.row.name;
  const favorite = () => props.link.isFavorite(props.gameId, props.row.id);
  let finished = false;
  const save = (text: string) => {
    if (finished) return;
    finished = true;
    props.link.setCustomName(props.gameId, props.row.id, text);
    props.onRenameDone();
  };
  const cancel = () => {
    if (finished) return;
    finished = true;
    props.onRenameDone();
  };
  createEffect(
    on(
      () => props.renaming,
      (renaming) => {
        if (renaming) finished = false;
      },
    ),
  );
  const stop = (e: Event) => e.stopPropagation();
  return (
    <li
      class="kavo-ws-source"
      data-testid="ws-source-row"
      data-source-id={props.row.id}
      onContextMenu={(e) => {
        e.preventDefault();
        props.onMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <Show
        when={props.renaming}
        fallback={
          <Show
            when={props.row.url}
            fallback={
              <span class="kavo-ws-source__label">
                <Icons.globe size={14} aria-hidden="true" />
                <span class="kavo-ws-source__name">{name()}</span>
              </span>
            }
          >
            {(url) => (
              <button
                type="button"
                class="kavo-ws-source__open"
                aria-label={translate("hub.workspace.source.open.aria", { name: name() })}
                title={url()}
                onClick={() =>
                  props.openSourceCard?.({
                    id: props.row.id,
                    name: name(),
                    host: props.row.host ?? "",
                    url: url(),
                    color: props.row.accent ?? "#8a7bff",
                    type: "sidebar-source",
                  })
                }
              >
                <SourceIcon url={url()} />
                <span class="kavo-ws-source__name">{name()}</span>
              </button>
            )}
          </Show>
        }
      >
        <input
          class="kavo-ws-source__rename"
          aria-label={translate("hub.workspace.source.rename.aria")}
          placeholder={props.row.label || props.row.name}
          value={custom() ?? props.row.label ?? props.row.name}
          ref={(el) =>
            queueMicrotask(() => {
              el.focus();
              el.select();
            })
          }
          onClick={stop}
          onContextMenu={stop}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              save(e.currentTarget.value);
            } else if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              cancel();
            }
          }}
          onBlur={(e) => save(e.currentTarget.value)}
        />
      </Show>
      <Show when={props.row.origin === "mine"}>
        <span
          class="kavo-ws-source__mine"
          role="img"
          aria-label={translate("hub.workspace.source.mine.aria")}
          title={translate("hub.workspace.source.mine.aria")}
          data-testid="ws-source-mine"
        >
          <Icons.user size={12} aria-hidden="true" />
        </span>
      </Show>
      <button
        type="button"
        class="kavo-ws-source__star"
        classList={{ "is-active": favorite() }}
        aria-pressed={favorite()}
        aria-label={translate(favorite() ? "hub.workspace.source.unpin.aria" : "hub.workspace.source.pin.aria", { name: name() })}
        title={translate(favorite() ? "hub.workspace.source.pinned.hint" : "hub.workspace.source.pin.hint")}
        onClick={(e) => {
          e.stopPropagation();
          props.link.toggleFavorite(props.gameId, props.row.id);
        }}
      >
        <Icons.star size={12} aria-hidden="true" />
      </button>
    </li>
  );
}

export function WorkspaceLeftPanel(props: WorkspaceLeftPanelProps): JSX.Element {
  const [agentsOpen, setAgentsOpen] = createSignal(false);
  const [sessionsExpanded, setSessionsExpanded] = createSignal(false);
  const [sourcesExpanded, setSourcesExpanded] = createSignal(false);
  const [settingsOpen, setSettingsOpen] = createSignal(false);
  const [sourceMenu, setSourceMenu] = createSignal<{ id: string; at: { x: number; y: number } } | null>(null);
  const [renaming, setRenaming] = createSignal<string | null>(null);
  let agentList: HTMLDivElement | undefined;

  const gameId = () => props.session.gameId;
  const agents = () => props.agents ?? [];
  const activeAgentName = () =>
    agents().find((a) => a.id === props.activeAgentId)?.name || props.session.agentName || "Kavo";

  const shownSessions = () => (sessionsExpanded() ? props.sessions : props.sessions.slice(0, SIDEBAR_SESSIONS_SHOWN));
  const hiddenSessions = () => Math.max(0, props.sessions.length - SIDEBAR_SESSIONS_SHOWN);

  const sourceRows = () => {
    const id = gameId();
    return id && props.sources ? [...props.sources.rows(id)] : [];
  };
  const shownSources = () => (sourcesExpanded() ? sourceRows() : sourceRows().slice(0, SIDEBAR_SOURCES_SHOWN));
  const hiddenSources = () => Math.max(0, sourceRows().length - SIDEBAR_SOURCES_SHOWN);

  createEffect(
    on(gameId, (id) => {
      if (id) props.sources?.load?.(id);
    }),
  );

  createEffect(() => {
    if (!agentsOpen() || !agentList) return;
    const list = agentList;
    queueMicrotask(() => {
      const options = [...list.querySelectorAll<HTMLElement>('[role="option"]')];
      (options.find((o) => o.getAttribute("aria-selected") === "true") ?? options[0])?.focus();
    });
  });

  const onAgentKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      setAgentsOpen(false);
      return;
    }
    const options = [...(agentList?.querySelectorAll<HTMLElement>('[role="option"]') ?? [])];
    const next = menuIndexForKey(e.key, options.indexOf(document.activeElement as HTMLElement), options.length);
    if (next === undefined) return;
    e.preventDefault();
    options[next]!.focus();
  };

  const skills = () => sidebarSkills(props.session, props.game);

  return (
    <aside class="kavo-ws-left" style={{ width: `${props.width}px` }} data-testid="ws-left-panel">
      <button type="button" class="kavo-ws-left__back" onClick={() => props.onBack()}>
        <Icons.back size={14} aria-hidden="true" />
        {translate("hub.workspace.back")}
      </button>

      <header class="kavo-ws-left__header">
        <Show
          when={gameId()}
          fallback={
            <>
              <span class="kavo-ws-left__logo" aria-hidden="true">
                <Icons.spark size={22} />
              </span>
              <span class="kavo-ws-left__product">Kavo</span>
              <span class="kavo-ws-left__pill">{translate("hub.sidebar.kavo.heading")}</span>
            </>
          }
        >
          <span
            class="kavo-ws-left__art"
            style={{ background: `linear-gradient(135deg, ${props.game?.accent ?? props.session.gameAccent}, var(--k-surface, #1b1b24))` }}
          >
            {props.game?.art ? props.game.art() : initials(props.game?.name ?? props.session.gameName)}
          </span>
          <span class="kavo-ws-left__game">
            <span class="kavo-ws-left__game-name">{props.game?.name ?? props.session.gameName}</span>
            <Show when={props.game?.runtimeText}>
              <span class="kavo-ws-left__game-runtime">{props.game?.runtimeText}</span>
            </Show>
          </span>
        </Show>
      </header>

      <section class="kavo-ws-left__section">
        <h4 class="kavo-ws-left__heading">{translate("hub.workspace.agents.heading")}</h4>
        <div class="kavo-ws-left__agent-row">
          <button
            type="button"
            class="kavo-ws-left__agent-trigger"
            data-testid="ws-agent-trigger"
            aria-haspopup="listbox"
            aria-expanded={agentsOpen()}
            onClick={() => setAgentsOpen((open) => !open)}
          >
            <span>{activeAgentName()}</span>
            <Icons.chevron size={12} aria-hidden="true" />
          </button>
          <Show when={!gameId()}>
            <button
              type="button"
              class="kavo-ws-left__icon-button"
              aria-label={translate("hub.agent.settings.aria")}
              title={translate("hub.agent.settings.title")}
              onClick={() => setSettingsOpen(true)}
            >
              <Icons.settings size={14} aria-hidden="true" />
            </button>
          </Show>
        </div>
        <Show when={agentsOpen()}>
          <button type="button" class="kavo-ws-left__scrim" tabIndex={-1} aria-hidden="true" onClick={() => setAgentsOpen(false)} />
          <div class="kavo-ws-left__agents" ref={agentList} onKeyDown={onAgentKey}>
            <div role="listbox" aria-label={translate("hub.workspace.agents.heading")}>
              <For each={agents()}>
                {(agent) => (
                  <div
                    role="option"
                    tabIndex={-1}
                    class="kavo-ws-left__agent"
                    data-agent-id={agent.id}
                    aria-selected={agent.id === props.activeAgentId}
                    onClick={() => {
                      props.onSelectAgent?.(agent);
                      setAgentsOpen(false);
                    }}
                    onKeyDown={(e) => {
                      if (e.key !== "Enter" && e.key !== " ") return;
                      e.preventDefault();
                      props.onSelectAgent?.(agent);
                      setAgentsOpen(false);
                    }}
                  >
                    <Show when={agent.id === props.activeAgentId}>
                      <span class="kavo-ws-left__agent-dot" aria-hidden="true" />
                    </Show>
                    <span class="kavo-ws-left__agent-name">{agent.name}</span>
                    <Show when={agent.description}>
                      <span class="kavo-ws-left__agent-desc">{agent.description}</span>
                    </Show>
                    <Show when={(agent.aliases ?? []).length > 0}>
                      <span class="kavo-ws-left__agent-aliases">{(agent.aliases ?? []).join(", ")}</span>
                    </Show>
                  </div>
                )}
              </For>
            </div>
            <button
              type="button"
              class="kavo-ws-left__agents-manage"
              onClick={() => {
                setAgentsOpen(false);
                props.openAgents?.();
              }}
            >
              <Icons.plus size={12} aria-hidden="true" />
              {translate("hub.workspace.agents.manage")}
            </button>
          </div>
        </Show>
        <UniversalAgentSettingsPopover open={settingsOpen()} onClose={() => setSettingsOpen(false)} />
      </section>

      <section class="kavo-ws-left__section">
        <div class="kavo-ws-left__heading-row">
          <h4 class="kavo-ws-left__heading">{translate("hub.workspace.session.heading")}</h4>
          <button
            type="button"
            class="kavo-ws-left__icon-button"
            data-testid="ws-new-session"
            aria-label={translate("hub.session.new.aria")}
            title={translate("hub.session.new.title")}
            onClick={() => props.newWorkspaceSession()}
          >
            <Icons.plus size={14} aria-hidden="true" />
          </button>
        </div>
        <Show
          when={props.sessions.length > 0}
          fallback={
            <EmptyState
              density="compact"
              title={translate("hub.empty.no_sessions.title")}
              body={translate("hub.empty.no_sessions.body")}
              testId="empty-no-sessions-sidebar"
            />
          }
        >
          <div class="kavo-ws-left__sessions">
            <For each={shownSessions()}>
              {(s) => (
                <SessionRow
                  session={s}
                  active={s.sessionId === props.session.sessionId}
                  onSelect={(picked) => props.openSession(picked.sessionId)}
                  onContextMenu={props.onSessionMenu}
                />
              )}
            </For>
          </div>
          <Show when={hiddenSessions() > 0}>
            <button
              type="button"
              class="kavo-ws-left__more"
              aria-label={
                sessionsExpanded()
                  ? translate("hub.workspace.sessions.less.aria")
                  : translate("hub.workspace.sessions.more.aria", { count: hiddenSessions() })
              }
              onClick={() => setSessionsExpanded((v) => !v)}
            >
              {sessionsExpanded() ? translate("hub.workspace.sessions.less") : translate("hub.workspace.sessions.more", { count: hiddenSessions() })}
            </button>
          </Show>
        </Show>
      </section>

      <section class="kavo-ws-left__section">
        <h4 class="kavo-ws-left__heading">{translate("hub.workspace.skills.heading")}</h4>
        <div class="kavo-ws-left__chips">
          <Show when={skills().length > 0} fallback={<span class="kavo-ws-left__chip">{translate("hub.workspace.skills.empty")}</span>}>
            <For each={skills()}>{(skill) => <span class="kavo-ws-left__chip kavo-ws-left__chip--accent">{skill}</span>}</For>
          </Show>
        </div>
      </section>

      <Show when={gameId()}>
        {(id) => (
          <section class="kavo-ws-left__section" data-testid="ws-sources">
            <h4 class="kavo-ws-left__heading">{translate("hub.workspace.sources.heading")}</h4>
            <Show
              when={sourceRows().length > 0}
              fallback={
                <EmptyState
                  density="compact"
                  title={translate("hub.workspace.sources.empty.title")}
                  body={translate("hub.workspace.sources.empty.body")}
                  testId="empty-no-sources-sidebar"
                />
              }
            >
              <ul class="kavo-ws-left__sources">
                <For each={shownSources()}>
                  {(row) => (
                    <SourceRow
                      row={row}
                      gameId={id()}
                      link={props.sources!}
                      renaming={renaming() === row.id}
                      onMenu={(at) => setSourceMenu({ id: row.id, at })}
                      onRenameDone={() => setRenaming(null)}
                      openSourceCard={props.openSourceCard}
                    />
                  )}
                </For>
              </ul>
              <Show when={hiddenSources() > 0}>
                <button
                  type="button"
                  class="kavo-ws-left__more"
                  data-testid="ws-sources-toggle"
                  aria-label={
                    sourcesExpanded()
                      ? translate("hub.workspace.sources.less.aria")
                      : translate("hub.workspace.sources.more.aria", { count: hiddenSources() })
                  }
                  onClick={() => setSourcesExpanded((v) => !v)}
                >
                  {sourcesExpanded() ? translate("hub.workspace.sources.less") : translate("hub.workspace.sources.more", { count: hiddenSources() })}
                </button>
              </Show>
            </Show>
          </section>
        )}
      </Show>

      <div class="kavo-ws-left__footer">{props.footer?.()}</div>

      <Show when={sourceMenu()}>
        {(menu) => (
          <SourceRowMenu
            at={menu().at}
            onRename={() => setRenaming(menu().id)}
            onClose={() => setSourceMenu(null)}
          />
        )}
      </Show>
    </aside>
  );
}
