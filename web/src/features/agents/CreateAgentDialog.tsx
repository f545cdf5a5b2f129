// A new agent from a backend template, universal or bound to a library game.
import { createResource, createSignal, For, onMount, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import { Modal } from "../../ui/Modal";
import {
  agentFromCreateRequest,
  agentGameTitle,
  personaModeLabel,
  presetToCreateRequest,
  responseModeLabel,
  type AgentPreset,
  type AgentRecord,
  type LibraryGame,
} from "./agentModel";
import { createAgent, listAgentPresets } from "./agentsApi";
import { DESCRIPTION_MAX_CHARS, NAME_MAX_CHARS } from "./editorRules";

export interface CreateAgentDialogProps {
  games: readonly LibraryGame[];
  onClose: () => void;
  onCreated: (agent: AgentRecord) => void;
  /** The templates (the backend's by default). */
  loadPresets?: () => Promise<AgentPreset[]>;
  create?: typeof createAgent;
}

function presetDescription(preset: AgentPreset): string {
  const key = preset.name.trim().toLowerCase();
  if (key === "kavo") return translate("agents.create.preset.desc.kavo");
  if (key === "echo") return translate("agents.create.preset.desc.echo");
  return translate("agents.create.preset.desc.generic", {
    persona: personaModeLabel(preset.personaMode),
    response: responseModeLabel(preset.responseMode),
  });
}

export function CreateAgentDialog(props: CreateAgentDialogProps): JSX.Element {
  const [presets] = createResource(() => (props.loadPresets ?? listAgentPresets)());
  const [chosen, setChosen] = createSignal<AgentPreset | null>(null);
  const [name, setName] = createSignal("");
  const [nameTyped, setNameTyped] = createSignal(false);
  const [description, setDescription] = createSignal("");
  const [gameId, setGameId] = createSignal<string | null>(null);
  const [creating, setCreating] = createSignal(false);
  const [nameError, setNameError] = createSignal(false);
  const [failed, setFailed] = createSignal(false);
  let body!: HTMLDivElement;
  let panel: HTMLDivElement | undefined;

  onMount(() => {
    body.scrollTop = 0;
    panel = body.closest<HTMLDivElement>("[role=dialog]") ?? undefined;
    // After the modal has placed its own first focus.
    queueMicrotask(() => panel?.focus());
  });

  const choose = (preset: AgentPreset) => {
    setChosen(preset);
    if (!nameTyped()) setName(preset.name);
  };

  const submit = async () => {
    const preset = chosen();
    if (!preset || creating()) return;
    if (name().trim() === "") {
      setNameError(true);
      return;
    }
    setCreating(true);
    setFailed(false);
    const game = gameId();
    const request = presetToCreateRequest(preset, {
      name: name().trim(),
      description: description(),
      gameId: game,
      gameTitle: agentGameTitle(game, props.games),
    });
    try {
      const id = await (props.create ?? createAgent)(request);
      props.onCreated(agentFromCreateRequest(id, request));
    } catch {
      setFailed(true);
    } finally {
      setCreating(false);
    }
  };

  return (
    <Modal
      onClose={props.onClose}
      backdropClass="kavo-plan-modal-backdrop"
      class="kavo-plan-modal agents-create-dialog"
      aria-labelledby="agents-create-title"
    >
      <header class="agents-dialog__header">
        <h2 id="agents-create-title">{translate("agents.create.dialog.title")}</h2>
        <button type="button" class="agents-dialog__close" aria-label={translate("agents.create.dialog.close.aria")} onClick={props.onClose}>
          <Icons.close size={14} aria-hidden="true" />
        </button>
      </header>
      <div class="agents-dialog__body" ref={body}>
        <h3>{translate("agents.create.step.preset")}</h3>
        <div class="agents-field-hint">{translate("agents.create.step.preset.helper")}</div>
        <Show when={!presets.loading} fallback={<div class="agents-preset-cards"><div class="agents-preset-card agents-skeleton" /><div class="agents-preset-card agents-skeleton" /></div>}>
          <Show when={!presets.error} fallback={<div class="agents-field-error" role="alert">{translate("agents.create.presets.error")}</div>}>
            <div class="agents-preset-cards" role="radiogroup" aria-label={translate("agents.create.step.preset")}>
              <For each={presets() ?? []}>
                {(preset) => (
                  <button
                    type="button"
                    role="radio"
                    aria-checked={chosen()?.id === preset.id}
                    class={`agents-preset-card${chosen()?.id === preset.id ? " is-selected" : ""}`}
                    data-preset-id={preset.id}
                    onClick={() => choose(preset)}
                  >
                    <span class="agents-preset-card__name">{preset.name}</span>
                    <span class="agents-preset-card__desc">{presetDescription(preset)}</span>
                    <span class="agents-preset-card__style">
                      {translate("agents.create.preset.template_tag")} · {personaModeLabel(preset.personaMode)}
                    </span>
                  </button>
                )}
              </For>
            </div>
          </Show>
        </Show>
        <h3>{translate("agents.create.step.game")}</h3>
        <div class="agents-field-hint">{translate("agents.create.step.game.helper")}</div>
        <div class="agents-game-choice" role="radiogroup">
          <label>
            <input type="radio" name="agents-create-game" checked={gameId() === null} onChange={() => setGameId(null)} />
            {translate("agents.create.game.option.universal")}
          </label>
          <For each={props.games}>
            {(game) => (
              <label>
                <input type="radio" name="agents-create-game" checked={gameId() === game.id} onChange={() => setGameId(game.id)} />
                {game.name}
              </label>
            )}
          </For>
        </div>
        <label class="agents-field-label" for="agents-create-name">
          {translate("agents.create.name.label")}
        </label>
        <input
          id="agents-create-name"
          class={`agents-input${nameError() ? " is-error" : ""}`}
          maxLength={NAME_MAX_CHARS}
          placeholder={translate("agents.create.name.placeholder")}
          value={name()}
          onInput={(e) => {
            setName(e.currentTarget.value);
            setNameTyped(true);
            setNameError(false);
          }}
        />
        <Show when={nameError()}>
          <div class="agents-field-error">{translate("agents.create.error.name_empty")}</div>
        </Show>
        <label class="agents-field-label" for="agents-create-description">
          {translate("agents.create.description.label")}
        </label>
        <textarea
          id="agents-create-description"
          class="agents-input"
          rows={2}
          maxLength={DESCRIPTION_MAX_CHARS}
          placeholder={translate("agents.create.description.placeholder")}
          value={description()}
          onInput={(e) => setDescription(e.currentTarget.value)}
        />
        <Show when={failed()}>
          <div class="agents-field-error" role="alert">
            {translate("agents.create.toast.error")}
          </div>
        </Show>
      </div>
      <footer class="agents-dialog__footer">
        <button type="button" class="concept-button concept-button--ghost concept-button--md" onClick={props.onClose}>
          {translate("agents.create.cta.cancel")}
        </button>
        <button
          type="button"
          class="concept-button concept-button--primary concept-button--md agents-create-submit"
          disabled={!chosen() || name().trim() === "" || creating()}
          onClick={() => void submit()}
        >
          {translate(creating() ? "agents.create.cta.creating" : "agents.create.cta.create")}
        </button>
      </footer>
    </Modal>
  );
}
