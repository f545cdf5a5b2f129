// One earlier turn of the session: the question with its attachments and the answer with its sources.
import { Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { formatTime } from "../../ui/dateFormat";
import { InlineRichText } from "../../ui/InlineRichText";
import type { SourceCard } from "../turn/sourceCards";
import type { SessionHistoryTurn } from "../turn/turn.store";
import { AttachmentChips } from "./AttachmentChips";

/** Draws an answer's sources (the chip row); nothing when absent. */
export type SourcesRenderer = (sources: readonly SourceCard[]) => JSX.Element;

export interface HistoryTurnProps {
  turn: SessionHistoryTurn;
  onAnswerLink?: (href: string) => void;
  renderSources?: SourcesRenderer;
}

export function HistoryTurn(props: HistoryTurnProps): JSX.Element {
  const stopped = () => props.turn.status === "stopped";
  return (
    <article class="kavo-chat-turn kavo-chat-turn--history" data-turn-id={props.turn.turnId} data-testid="history-turn">
      <div class="kavo-chat-bubble kavo-chat-bubble--user">
        <div class="kavo-chat-bubble__text">{props.turn.question || translate("hub.chat.history.voice_query")}</div>
        <AttachmentChips attachments={props.turn.attachments ?? []} readOnly compact />
        <div class="kavo-chat-bubble__meta">{translate("hub.chat.user.you_at", { time: formatTime(props.turn.ts) })}</div>
      </div>
      <div class="kavo-chat-answer">
        <Show
          when={!stopped()}
          fallback={<div class="kavo-chat-answer__stopped">{translate("hub.chat.history.answer.stopped")}</div>}
        >
          <div class="kavo-chat-answer__label">{translate("hub.chat.history.answer.label")}</div>
          <div class="kavo-chat-answer__text">
            <InlineRichText source={props.turn.answer} onLinkClick={(href) => props.onAnswerLink?.(href)} />
          </div>
          {props.renderSources?.(props.turn.sources)}
        </Show>
      </div>
    </article>
  );
}
