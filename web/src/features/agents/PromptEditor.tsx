// The master prompt: edit or preview, saved after a pause, with what the system adds by itself.
import { createSignal, onCleanup, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { personaModeLabel, responseModeLabel, type AgentRecord, type VoiceOption } from "./agentModel";
import { renderAgentMarkdown } from "./agentMarkdown";
import { keyedDebouncer, PROMPT_MAX_CHARS, PROMPT_SAVE_DELAY_MS } from "./editorRules";

export type PromptStatus = "idle" | "saving" | "saved" | "error";

export interface PromptEditorProps {
  agent: AgentRecord;
  gameLabel: string;
  voices: readonly VoiceOption[];
  equipped: boolean;
  /** Persists {promptMd} of that agent; rejects on failure. */
  onSave: (agentId: string, promptMd: string) => Promise<void>;
}

export function PromptEditor(props: PromptEditorProps): JSX.Element {
  const agentId = props.agent.id;
  const [text, setText] = createSignal(props.agent.promptMd ?? "");
  const [status, setStatus] = createSignal<PromptStatus>("idle");
  const [tab, setTab] = createSignal<"edit" | "preview">("edit");
  let alive = true;
  const shown = () => alive && props.agent.id === agentId;
  const debouncer = keyedDebouncer<string>((id, value) => {
    if (shown()) setStatus("saving");
    props.onSave(id, value).then(
      () => shown() && setStatus("saved"),
      () => shown() && setStatus("error"),
    );
  }, PROMPT_SAVE_DELAY_MS);
  onCleanup(() => {
    alive = false;
    debouncer.flush();
  });

  const tooLong = () => text().length > PROMPT_MAX_CHARS;
  const voiceLabel = () => {
    const a = props.agent;
    if (!a.voiceId) return translate("agents.prompt.context.voice.default");
    return props.voices.find((v) => v.voiceId === a.voiceId)?.displayName ?? a.voiceId;
  };
  const preview = () => renderAgentMarkdown(text());
  const statusText = () => {
    switch (status()) {
      case "saving":
        return translate("agents.prompt.status.saving");
      case "saved":
        return translate("agents.prompt.status.saved");
      case "error":
        return tooLong() ? translate("agents.prompt.status.too_long", { max: PROMPT_MAX_CHARS }) : translate("agents.prompt.status.error");
      default:
        return "";
    }
  };

  return (
    <div class="agents-prompt-editor">
      <div class="agents-prompt-editor__context">
        <div class="agents-prompt-editor__context-heading">{translate("agents.prompt.context.heading")}</div>
        <dl>
          <dt>{translate("agents.prompt.context.game")}</dt>
          <dd>{props.gameLabel}</dd>
          <dt>{translate("agents.prompt.context.response")}</dt>
          <dd>{responseModeLabel(props.agent.responseMode)}</dd>
          <dt>{translate("agents.prompt.context.persona")}</dt>
          <dd>{personaModeLabel(props.agent.personaMode)}</dd>
          <dt>{translate("agents.prompt.context.knowledge")}</dt>
          <dd>{translate(props.agent.gameId === null ? "agents.prompt.context.knowledge.model" : "agents.prompt.context.knowledge.game")}</dd>
          <dt>{translate("agents.prompt.context.voice")}</dt>
          <dd>{voiceLabel()}</dd>
        </dl>
        <div class="agents-field-hint">{translate("agents.prompt.context.hint")}</div>
      </div>
      <div class="agents-prompt-editor__tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab() === "edit"} class={tab() === "edit" ? "is-active" : ""} onClick={() => setTab("edit")}>
          {translate("agents.prompt.tab.edit")}
        </button>
        <button type="button" role="tab" aria-selected={tab() === "preview"} class={tab() === "preview" ? "is-active" : ""} onClick={() => setTab("preview")}>
          {translate("agents.prompt.tab.preview")}
        </button>
      </div>
      <Show
        when={tab() === "edit"}
        fallback={
          <Show when={preview() !== ""} fallback={<div class="agents-prompt-editor__empty">{translate("agents.prompt.preview.empty")}</div>}>
            {/* Escaped text with the renderer's own tags only. */}
            <div class="agents-prompt-editor__preview" innerHTML={preview()} />
          </Show>
        }
      >
        <textarea
          class={`agents-prompt-editor__input${tooLong() ? " is-error" : ""}`}
          rows={12}
          spellcheck={false}
          placeholder={translate("agents.prompt.placeholder")}
          value={text()}
          onInput={(e) => {
            const value = e.currentTarget.value;
            setText(value);
            if (status() === "saved") setStatus("idle");
            if (value.length > PROMPT_MAX_CHARS) {
              setStatus("error");
              debouncer.cancel();
              return;
            }
            if (status() === "error") setStatus("idle");
            debouncer.schedule(agentId, value);
          }}
        />
      </Show>
      <div class="agents-prompt-editor__footer">
        <span class={`agents-prompt-editor__status${status() === "error" ? " is-error" : ""}${status() === "saved" ? " is-saved" : ""}`} role="status">
          {statusText()}
        </span>
        <span class={`agents-prompt-editor__count${tooLong() ? " is-error" : ""}`}>
          {translate("agents.prompt.count", { n: text().length, max: PROMPT_MAX_CHARS })}
        </span>
        <Show when={props.equipped}>
          <span class="agents-field-hint">{translate("agents.prompt.reequip_hint")}</span>
        </Show>
      </div>
    </div>
  );
}
