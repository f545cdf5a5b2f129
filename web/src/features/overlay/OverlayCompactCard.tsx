import { createEffect, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { ClassicOrb } from "../../ui/ClassicOrb";
import { AnswerScroller } from "./answerScroll";
import type { OverlayLiveState } from "./overlayState";

export interface OverlayCompactCardProps {
  liveState: OverlayLiveState;
  agentName: string;
  gameLabel: string | null;
  question: string;
  answer: string;
  askCombo: string;
  onHeadPress: (event: PointerEvent) => void;
}

function AnswerBlock(props: { text: string }): JSX.Element {
  let block!: HTMLDivElement;
  let scroller: AnswerScroller | undefined;
  onMount(() => {
    scroller = new AnswerScroller(block);
    scroller.reset();
  });
  createEffect(on(() => props.text, () => scroller?.reset(), { defer: true }));
  onCleanup(() => scroller?.stop());
  return (
    <div
      ref={block}
      class="kavo-overlay-compact-answer"
      onPointerEnter={() => scroller?.pointerEnter()}
      onPointerLeave={() => scroller?.pointerLeave()}
      onScroll={() => scroller?.scrolled()}
    >
      {props.text}
    </div>
  );
}

export function OverlayCompactCard(props: OverlayCompactCardProps): JSX.Element {
  const status = (): string | null => {
    switch (props.liveState) {
      case "listening":
        return translate("chat.hotkey.release_hint", { combo: props.askCombo });
      case "thinking":
        return translate("popup.compact.thinking");
      case "error":
        return translate("popup.error.simple");
      case "offline":
        return translate("popup.offline.reconnecting");
      default:
        return null;
    }
  };
  return (
    <section class="kavo-overlay-compact" role="region" aria-label={translate("popup.compact.region.aria")}>
      <div class="kavo-overlay-compact-head" onPointerDown={(e) => props.onHeadPress(e)}>
        <span class="concept-state-glyph" data-state={props.liveState} aria-hidden="true">
          <ClassicOrb state={props.liveState} size={16} />
        </span>
        <span class="kavo-overlay-compact-agent">{props.agentName}</span>
        <Show when={props.gameLabel}>
          {(label) => (
            <span class="kavo-overlay-compact-game" aria-label={translate("popup.compact.game.aria")}>
              {label()}
            </span>
          )}
        </Show>
      </div>
      <Show when={props.question !== ""}>
        <div class="kavo-overlay-compact-question" aria-label={translate("popup.compact.user.aria")}>
          <span class="kavo-overlay-compact-you">{translate("popup.you_asked")}</span> {props.question}
        </div>
      </Show>
      <Show
        when={status()}
        fallback={
          <Show when={props.answer !== ""}>
            <AnswerBlock text={props.answer} />
          </Show>
        }
      >
        {(line) => <div class="kavo-overlay-compact-status">{line()}</div>}
      </Show>
    </section>
  );
}
