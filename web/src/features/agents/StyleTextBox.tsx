// One style text of an agent: seeded from its effective text, saved as "Custom" after a pause.
import { createEffect, createSignal, on, onCleanup, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { keyedDebouncer, STYLE_MAX_CHARS, STYLE_SAVE_DELAY_MS } from "./editorRules";

export interface StyleReseed {
  token: number;
  text: string;
}

export interface StyleTextBoxProps {
  kind: "response" | "persona";
  agentId: string;
  /** The text at creation. */
  initial: string;
  /** A mode card was chosen: a pending edit is dropped and the box takes this text. */
  reseed: StyleReseed | null;
  /** Saves the edit under the agent it was typed for. */
  onSave: (agentId: string, text: string) => void;
}

export function StyleTextBox(props: StyleTextBoxProps): JSX.Element {
  const [text, setText] = createSignal(props.initial);
  const debouncer = keyedDebouncer<string>((id, value) => props.onSave(id, value), STYLE_SAVE_DELAY_MS);
  onCleanup(() => debouncer.flush());
  createEffect(
    on(
      () => props.reseed?.token,
      () => {
        if (!props.reseed) return;
        debouncer.cancel();
        setText(props.reseed.text);
      },
      { defer: true },
    ),
  );
  return (
    <div class="agents-style-box">
      <textarea
        class="agents-style-box__input"
        rows={3}
        maxLength={STYLE_MAX_CHARS}
        data-style-kind={props.kind}
        placeholder={translate(props.kind === "response" ? "agents.style.box.response.placeholder" : "agents.style.box.persona.placeholder")}
        value={text()}
        onInput={(e) => {
          setText(e.currentTarget.value);
          debouncer.schedule(props.agentId, e.currentTarget.value);
        }}
        onBlur={() => debouncer.flush()}
      />
      <div class="agents-field-hint">{translate("agents.style.box.hint")}</div>
    </div>
  );
}
