// The workspace: the left panel, the browser in the middle and the chat, with two draggable handles.
import "./workspace.css";
import { createSignal, onCleanup, type Accessor, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import type { RunningCandidate } from "../attachments/attachment";
import { ChatView, type ChatGame } from "../chat/ChatView";
import type { SourcesRenderer } from "../chat/HistoryTurn";
import { ImageLightbox } from "../chat/ImageLightbox";
import { ErrorZone } from "../sessionList/ErrorZone";
import type { BehaviorMode, SessionRecord } from "../sessions/sessionRecord";
import type { SourceCard } from "../turn/sourceCards";
import {
  CHAT_LIMITS,
  CHAT_WIDTH_KEY,
  columnResetKey,
  initialWidths,
  LEFT_LIMITS,
  LEFT_WIDTH_KEY,
  reclampWidths,
  widthForDrag,
  widthForKey,
  type ColumnSide,
  type ColumnWidths,
} from "./columns";
import { WorkspaceLeftPanel, type WorkspaceAgent, type WorkspaceGame, type WorkspaceSourcesLink } from "./WorkspaceLeftPanel";

/** The horizontal inset of the bounds the middle column reports to the browser pane. */
export const MIDDLE_PANE_INSET = 3;

export interface WorkspaceViewProps {
  game?: (WorkspaceGame & Partial<ChatGame>) | null;
  session: SessionRecord;
  /** The sessions of the context: the universal ones without a game, else the game's. */
  sessions: readonly SessionRecord[];
  behaviorMode: BehaviorMode;
  onBehaviorMode?: (mode: BehaviorMode) => void;
  /** The browser tabs view of the middle column. */
  browser?: (host: { inset: number }) => JSX.Element;
  openSourceCard?: (card: SourceCard) => void;
  openAnswerLink?: (href: string) => void;
  openSession: (sessionId: string) => void;
  onBack: () => void;
  onSessionMenu?: (event: MouseEvent, session: SessionRecord) => void;
  newWorkspaceSession: () => void;
  agents?: readonly WorkspaceAgent[];
  activeAgentId?: string | null;
  onSelectAgent?: (agent: WorkspaceAgent) => void;
  openAgents?: () => void;
  sources?: WorkspaceSourcesLink;
  runningCandidate?: Accessor<RunningCandidate | null | undefined>;
  renderSources?: SourcesRenderer;
  askCards?: () => JSX.Element;
  paneSuppressed?: Accessor<boolean>;
  sidebarFooter?: () => JSX.Element;
  storage?: () => Storage | null;
}

function defaultStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function WorkspaceView(props: WorkspaceViewProps): JSX.Element {
  const storage = props.storage ?? defaultStorage;
  const windowWidth = () => globalThis.innerWidth ?? 0;
  const read = (key: string): string | null => {
    try {
      return storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  const [widths, setWidths] = createSignal<ColumnWidths>(initialWidths(read(LEFT_WIDTH_KEY), read(CHAT_WIDTH_KEY), windowWidth()));
  const [dragging, setDragging] = createSignal<ColumnSide | null>(null);

  const store = (side: ColumnSide) => {
    try {
      storage()?.setItem(side === "left" ? LEFT_WIDTH_KEY : CHAT_WIDTH_KEY, String(Math.round(widths()[side])));
    } catch {
      // The width lasts until the next start.
    }
  };

  const onResize = () => setWidths((w) => reclampWidths(w, windowWidth()));
  globalThis.addEventListener?.("resize", onResize);
  let endDrag: (() => void) | undefined;
  onCleanup(() => {
    globalThis.removeEventListener?.("resize", onResize);
    endDrag?.();
  });

  const startDrag = (side: ColumnSide, event: MouseEvent) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = widths()[side];
    const body = document.body;
    const previousSelect = body.style.userSelect;
    body.style.userSelect = "none";
    setDragging(side);
    const move = (e: MouseEvent) => {
      const w = widths();
      setWidths({ ...w, [side]: widthForDrag(side, startWidth, startX, e.clientX, w, windowWidth()) });
    };
    const up = () => {
      endDrag?.();
      store(side);
    };
    endDrag = () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
      body.style.userSelect = previousSelect;
      setDragging(null);
      endDrag = undefined;
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
  };

  const onHandleKey = (side: ColumnSide, event: KeyboardEvent) => {
    const next = widthForKey(side, event.key, widths(), windowWidth());
    if (next === undefined) return;
    event.preventDefault();
    setWidths({ ...widths(), [side]: next });
    store(side);
  };

  const handle = (side: ColumnSide) => {
    const limits = side === "left" ? LEFT_LIMITS : CHAT_LIMITS;
    return (
      <div
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label={translate(side === "left" ? "hub.workspace.resize.nav.aria" : "hub.workspace.resize.chat.aria")}
        aria-valuenow={widths()[side]}
        aria-valuemin={limits.min}
        aria-valuemax={limits.max}
        class="kavo-ws-handle"
        classList={{ "is-dragging": dragging() === side }}
        data-testid={side === "left" ? "ws-handle-left" : "ws-handle-chat"}
        onMouseDown={(e) => startDrag(side, e)}
        onKeyDown={(e) => onHandleKey(side, e)}
      />
    );
  };

  const resetKey = () => columnResetKey(props.session.sessionId, props.game?.id ?? props.session.gameId);
  const chatGame = (): ChatGame | null => {
    const g = props.game;
    return g ? { id: g.id, name: g.name, ...(g.agentName ? { agentName: g.agentName } : {}) } : null;
  };

  return (
    <div class="kavo-ws" data-testid="workspace-view">
      <div class="kavo-ws__column kavo-ws__column--left" style={{ flex: `0 0 ${widths().left}px` }}>
        <ErrorZone zone="workspace-sidebar" resetKey={resetKey()}>
          <WorkspaceLeftPanel
            width={widths().left}
            game={props.game}
            session={props.session}
            sessions={props.sessions}
            onBack={props.onBack}
            openSession={props.openSession}
            newWorkspaceSession={props.newWorkspaceSession}
            onSessionMenu={props.onSessionMenu}
            agents={props.agents}
            activeAgentId={props.activeAgentId}
            onSelectAgent={props.onSelectAgent}
            openAgents={props.openAgents}
            sources={props.sources}
            openSourceCard={props.openSourceCard}
            footer={props.sidebarFooter}
          />
        </ErrorZone>
      </div>
      {handle("left")}
      <div class="kavo-ws__column kavo-ws__column--middle" data-testid="ws-middle">
        {props.browser?.({ inset: MIDDLE_PANE_INSET })}
      </div>
      {handle("chat")}
      <div class="kavo-ws__column kavo-ws__column--chat" style={{ flex: `0 0 ${widths().chat}px` }} data-testid="ws-chat-column">
        <ErrorZone zone="workspace-chat" resetKey={resetKey()}>
          <ChatView
            game={chatGame()}
            session={props.session}
            behaviorMode={props.behaviorMode}
            onBehaviorMode={props.onBehaviorMode}
            openSourceCard={props.openSourceCard}
            openAnswerLink={props.openAnswerLink}
            chatWidth={widths().chat}
            runningCandidate={props.runningCandidate}
            renderSources={props.renderSources}
            askCards={props.askCards}
            paneSuppressed={props.paneSuppressed}
          />
        </ErrorZone>
      </div>
      <ImageLightbox />
    </div>
  );
}
