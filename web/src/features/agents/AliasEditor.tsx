// The agent's aliases as chips, with an input to add one.
import { createSignal, For, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import { addAlias, MAX_AGENT_ALIASES, removeAlias } from "./editorRules";

export interface AliasEditorProps {
  aliases: string[];
  onChange: (aliases: string[]) => void;
}

export function AliasEditor(props: AliasEditorProps): JSX.Element {
  const [adding, setAdding] = createSignal(false);
  const [text, setText] = createSignal("");
  const [invalid, setInvalid] = createSignal(false);
  let closing = false;

  const close = () => {
    closing = true;
    setAdding(false);
    setText("");
    setInvalid(false);
    closing = false;
  };
  const commit = () => {
    if (closing || !adding()) return;
    const next = addAlias(props.aliases, text());
    if (!next) {
      setInvalid(true);
      return;
    }
    close();
    props.onChange(next);
  };

  return (
    <div class="agents-alias-editor">
      <label class="agents-field-label">{translate("agents.identity.aliases.label")}</label>
      <div class="agents-alias-editor__chips">
        <For each={props.aliases}>
          {(alias) => (
            <span class="concept-chip concept-chip--default agents-alias-chip">
              {alias}
              <button
                type="button"
                class="agents-alias-chip__remove"
                aria-label={translate("agents.identity.aliases.remove.aria_named", { alias })}
                onClick={() => props.onChange(removeAlias(props.aliases, alias))}
              >
                <Icons.close size={10} aria-hidden="true" />
              </button>
            </span>
          )}
        </For>
        <Show when={adding()}>
          <input
            ref={(el) => queueMicrotask(() => el.focus())}
            class={`agents-alias-editor__input${invalid() ? " is-error" : ""}`}
            placeholder={translate("agents.identity.aliases.placeholder")}
            aria-label={translate("agents.identity.aliases.add.aria")}
            aria-invalid={invalid()}
            value={text()}
            onInput={(e) => {
              setText(e.currentTarget.value);
              setInvalid(false);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                commit();
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                close();
              }
            }}
            onBlur={commit}
          />
        </Show>
        <Show when={!adding() && props.aliases.length < MAX_AGENT_ALIASES}>
          <button type="button" class="concept-button concept-button--ghost concept-button--sm agents-alias-editor__add" onClick={() => setAdding(true)}>
            {translate("agents.identity.aliases.add.label")}
          </button>
        </Show>
      </div>
      <Show when={invalid()}>
        <div class="agents-field-error" role="alert">
          {translate("agents.identity.aliases.error.invalid")}
        </div>
      </Show>
      <Show when={props.aliases.length >= MAX_AGENT_ALIASES}>
        <div class="agents-field-hint">{translate("agents.identity.aliases.limit")}</div>
      </Show>
      <div class="agents-field-hint">{translate("agents.identity.aliases.helper")}</div>
    </div>
  );
}
