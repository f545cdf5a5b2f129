// The banner that offers to move the chat to the one game Kavo sees running.
import "./home.css";
import { Show, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { translate } from "../../i18n/translate";
import { Button } from "../../ui/controls";

export type NudgeAnswer = "switch" | "keep" | "never";

export interface RunningGameNudgeProps {
  game: { id: string; displayName: string } | null | undefined;
  onAnswer: (answer: NudgeAnswer) => void;
}

export function RunningGameNudge(props: RunningGameNudgeProps): JSX.Element {
  return (
    <Show when={props.game}>
      {(game) => (
        <Portal>
          <div class="home-nudge" role="status" aria-live="polite" data-nudge-game={game().id}>
            <p class="home-nudge__text">
              <strong>{game().displayName}</strong> {translate("hub.nudge.running_question")}
            </p>
            <div class="home-nudge__actions">
              <Button variant="primary" size="sm" onClick={() => props.onAnswer("switch")}>
                {translate("hub.nudge.switch")}
              </Button>
              <Button variant="ghost" size="sm" onClick={() => props.onAnswer("keep")}>
                {translate("hub.nudge.keep_universal")}
              </Button>
              <Button variant="ghost" size="sm" onClick={() => props.onAnswer("never")}>
                {translate("hub.nudge.never_ask")}
              </Button>
            </div>
          </div>
        </Portal>
      )}
    </Show>
  );
}
