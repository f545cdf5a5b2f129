// Edits one agent: identity, voice and game; answer size, style texts, prompt and
// personality; the companion slot. Changes save on their own and are reported back.
import { createEffect, createMemo, createSignal, For, on, onCleanup, Show, type JSX } from "solid-js";
import { translate, type TranslationKey } from "../../i18n/translate";
import type { PersonaMode, ResponseMode } from "../sessions/sessionRecord";
import {
  agentGameTitle,
  descriptionSeedAction,
  effectivePersonaStyle,
  effectiveResponseStyle,
  personaModeLabel,
  personaStylePreset,
  responseModeLabel,
  responseStylePreset,
  type AgentPatch,
  type AgentRecord,
  type LibraryGame,
} from "./agentModel";
import { Icons } from "../../ui/icons";
import { AliasEditor } from "./AliasEditor";
import { DESCRIPTION_MAX_CHARS, IDENTITY_SAVE_DELAY_MS, keyedDebouncer, NAME_MAX_CHARS } from "./editorRules";
import { PromptEditor } from "./PromptEditor";
import { StyleTextBox, type StyleReseed } from "./StyleTextBox";
import { VoicePicker, type VoiceCatalog } from "./VoicePicker";

export type AgentEditorTab = "identity" | "style" | "shell";
type SaveState = "idle" | "saving" | "error";

export const SAVED_FLASH_MS = 1500;

export interface AgentEditorPaneProps {
  agent: AgentRecord;
  equipped: boolean;
  equipping: boolean;
  voices: VoiceCatalog;
  onRetryVoices: () => void;
  games: readonly LibraryGame[];
  allowGameEdit: boolean;
  onEquip: () => void;
  /** Saves a change of the agent with that id; rejects on failure. */
  persist: (agentId: string, patch: AgentPatch) => Promise<void>;
  changeGame: (agentId: string, gameId: string | null, gameTitle: string | null) => Promise<void>;
  /** A change of the agent with that id was saved. */
  onSaved: (agentId: string, patch: AgentPatch) => void;
  /** The Shell tab's content (the companion settings); its choices call `markUnsaved`. */
  shell?: (agent: AgentRecord, markUnsaved: () => void) => JSX.Element;
  /** Called when Save is pressed on the equipped agent. */
  onSaveEquipped?: (agent: AgentRecord) => void;
  /** Tells the overlay the agent's companion; run again whenever what it reads changes. */
  announceCompanion?: (agentId: string) => void;
}

const RESPONSE_CARDS: readonly ResponseMode[] = ["Short", "Guided", "Deep", "Custom"];
const PERSONA_CARDS: readonly PersonaMode[] = ["Concise", "Tactical", "Beginner", "Custom"];

export function AgentEditorPane(props: AgentEditorPaneProps): JSX.Element {
  const [name, setName] = createSignal(props.agent.name);
  const [description, setDescription] = createSignal(props.agent.description ?? "");
  const [descriptionEdited, setDescriptionEdited] = createSignal(false);
  const [aliases, setAliases] = createSignal<string[]>([...props.agent.aliases]);
  const [nameError, setNameError] = createSignal<TranslationKey | null>(null);
  const [saveState, setSaveState] = createSignal<SaveState>("idle");
  const [tab, setTab] = createSignal<AgentEditorTab>("identity");
  const [unsaved, setUnsaved] = createSignal(false);
  const [justSaved, setJustSaved] = createSignal(false);
  const [responseReseed, setResponseReseed] = createSignal<StyleReseed | null>(null);
  const [personaReseed, setPersonaReseed] = createSignal<StyleReseed | null>(null);
  let reseeds = 0;
  let savedTimer: ReturnType<typeof setTimeout> | undefined;

  // The overlay hears the companion when an agent is shown, and when its companion or equipped state changes.
  const agentId = createMemo(() => props.agent.id);
  const equippedNow = createMemo(() => props.equipped);
  createEffect(() => {
    equippedNow();
    props.announceCompanion?.(agentId());
  });

  const save = async (agentId: string, patch: AgentPatch): Promise<boolean> => {
    setSaveState("saving");
    try {
      await props.persist(agentId, patch);
      setSaveState("idle");
      props.onSaved(agentId, patch);
      return true;
    } catch {
      setSaveState("error");
      return false;
    }
  };

  // The identity fields typed since the last save, held under the agent they were typed for.
  let pending: { agentId: string; patch: AgentPatch } | null = null;
  const identity = keyedDebouncer<AgentPatch>((agentId, patch) => {
    if (pending?.agentId === agentId) pending = null;
    void save(agentId, patch);
  }, IDENTITY_SAVE_DELAY_MS);
  const joinIdentity = (patch: AgentPatch) => {
    const agentId = props.agent.id;
    const merged = { ...(pending?.agentId === agentId ? pending.patch : {}), ...patch };
    pending = { agentId, patch: merged };
    setUnsaved(true);
    identity.schedule(agentId, merged);
  };

  onCleanup(() => {
    identity.flush();
    clearTimeout(savedTimer);
  });

  // Another agent: what was typed for the previous one is saved for it first.
  let shownId: string | null = props.agent.id;
  createEffect(
    on(
      () => [props.agent.id, props.agent.description] as const,
      ([id, incoming]) => {
        const action = descriptionSeedAction(id, shownId, incoming, description(), descriptionEdited());
        if (action === "reset") {
          identity.flush();
          pending = null;
          setName(props.agent.name);
          setDescription(props.agent.description ?? "");
          setAliases([...props.agent.aliases]);
          setDescriptionEdited(false);
          setNameError(null);
          setUnsaved(false);
          setJustSaved(false);
          setSaveState("idle");
        } else if (action === "relocalise") {
          setDescription(incoming ?? "");
        }
        shownId = id;
      },
      { defer: true },
    ),
  );

  const onName = (text: string) => {
    setName(text);
    const trimmed = text.trim();
    if (trimmed === "") return setNameError("agents.identity.name.error.empty");
    if (trimmed.length > NAME_MAX_CHARS) return setNameError("agents.identity.name.error.too_long");
    setNameError(null);
    joinIdentity({ name: text });
  };

  const onSaveButton = () => {
    const agent = props.agent;
    if (identity.pendingId() === agent.id) {
      identity.cancel();
      pending = null;
      const patch: AgentPatch = { aliases: aliases() };
      const trimmed = name().trim();
      if (trimmed.length >= 1 && trimmed.length <= NAME_MAX_CHARS) patch.name = name();
      if (descriptionEdited()) patch.description = description().trim() || null;
      void save(agent.id, patch);
    }
    if (props.equipped) props.onSaveEquipped?.(agent);
    setUnsaved(false);
    setJustSaved(true);
    clearTimeout(savedTimer);
    savedTimer = setTimeout(() => setJustSaved(false), SAVED_FLASH_MS);
  };

  const immediate = (patch: AgentPatch) => {
    setUnsaved(true);
    void save(props.agent.id, patch);
  };

  const chooseResponse = (mode: ResponseMode) => {
    if (mode === props.agent.responseMode) return;
    const text = responseStylePreset(mode);
    immediate({ responseMode: mode, responseStyleMd: text });
    setResponseReseed({ token: ++reseeds, text });
  };
  const choosePersona = (mode: PersonaMode) => {
    if (mode === props.agent.personaMode) return;
    const text = personaStylePreset(mode);
    immediate({ personaMode: mode, personaStyleMd: text });
    setPersonaReseed({ token: ++reseeds, text });
  };

  // A fired style or prompt edit: saved for its own agent, reported either way it is still shown.
  const saveText = async (agentId: string, patch: AgentPatch): Promise<void> => {
    await props.persist(agentId, patch);
    setUnsaved(true);
    props.onSaved(agentId, patch);
  };

  const gameLabel = () =>
    props.agent.gameId === null ? translate("agents.list.group.universal") : (agentGameTitle(props.agent.gameId, props.games) ?? props.agent.gameId);

  const chooseGame = async (gameId: string | null) => {
    const agent = props.agent;
    if (gameId === agent.gameId) return;
    setUnsaved(true);
    setSaveState("saving");
    try {
      await props.changeGame(agent.id, gameId, agentGameTitle(gameId, props.games));
      setSaveState("idle");
      props.onSaved(agent.id, { gameId });
    } catch {
      setSaveState("error");
    }
  };

  const Tab = (p: { id: AgentEditorTab; label: TranslationKey }) => (
    <button
      type="button"
      role="tab"
      aria-selected={tab() === p.id}
      class={`agents-loadout-tab${tab() === p.id ? " is-active" : ""}`}
      data-tab={p.id}
      onClick={() => setTab(p.id)}
    >
      {translate(p.label)}
    </button>
  );

  const StyleCard = (p: { kind: "response" | "persona"; mode: string; active: boolean; onChoose: () => void }) => {
    const m = p.mode.toLowerCase();
    return (
      <button type="button" role="radio" aria-checked={p.active} class={`agents-style-card${p.active ? " is-active" : ""}`} data-mode={p.mode} onClick={p.onChoose}>
        <span class="agents-style-card__label">{p.kind === "response" ? responseModeLabel(p.mode) : personaModeLabel(p.mode)}</span>
        <span class="agents-style-card__desc">{translate(`agents.style.${p.kind}.${m}.desc` as TranslationKey)}</span>
        <span class="agents-style-card__example">
          {translate("agents.style.explain.example_label.inline")}
          {translate(`agents.style.${p.kind}.${m}.example` as TranslationKey)}
        </span>
      </button>
    );
  };

  return (
    <section class="agents-loadout-pane" aria-label={translate("agents.pane.region.aria")} data-agent-id={props.agent.id}>
      <header class="agents-loadout-pane__header">
        <div class="agents-loadout-pane__title">
          <h2>{props.agent.name}</h2>
          <span class="agents-loadout-pane__bound">{translate("agents.pane.bound.value", { gameLabel: gameLabel() })}</span>
        </div>
        <div class="agents-loadout-pane__actions">
          <button
            type="button"
            class={`concept-button ${unsaved() ? "concept-button--primary" : "concept-button--ghost"} concept-button--sm agents-save-btn${justSaved() ? " is-saved" : ""}`}
            title={unsaved() ? translate("agents.pane.save_btn.unsaved_hint") : undefined}
            aria-label={translate("agents.pane.save_btn.aria")}
            disabled={!unsaved() && !justSaved()}
            onClick={onSaveButton}
          >
            {translate(justSaved() ? "agents.pane.save_btn.saved" : "agents.pane.save_btn.save")}
          </button>
          <Show
            when={!props.equipped}
            fallback={<span class="concept-chip concept-chip--success agents-equipped-badge">{translate("agents.list.badge.equipped")}</span>}
          >
            <button
              type="button"
              class="concept-button concept-button--primary concept-button--sm agents-equip-btn"
              title={translate("agents.actions.equip.hint")}
              disabled={props.equipping}
              onClick={() => props.onEquip()}
            >
              {translate(props.equipping ? "agents.actions.equip.loading" : "agents.actions.equip")}
            </button>
          </Show>
        </div>
      </header>
      <Show when={saveState() === "error"}>
        <div class="agents-save-error" role="alert">
          {translate("agents.pane.save.error")}
        </div>
      </Show>
      <div class="agents-loadout-pane__tabs" role="tablist" aria-label={translate("agents.pane.tabs.aria_label")}>
        <Tab id="identity" label="agents.pane.tab.identity" />
        <Tab id="style" label="agents.pane.tab.style" />
        <Tab id="shell" label="agents.pane.tab.shell" />
      </div>

      <Show when={tab() === "identity"}>
        <div class="agents-loadout-pane__body" role="tabpanel">
          <h3 class="agents-section-title">{translate("agents.pane.section.identity")}</h3>
          <label class="agents-field-label" for="agents-identity-name">
            {translate("agents.identity.name.label")}
          </label>
          <input
            id="agents-identity-name"
            class={`agents-input${nameError() ? " is-error" : ""}`}
            maxLength={NAME_MAX_CHARS}
            placeholder={translate("agents.identity.name.placeholder")}
            value={name()}
            aria-invalid={nameError() !== null}
            onInput={(e) => onName(e.currentTarget.value)}
          />
          <Show when={nameError()}>{(key) => <div class="agents-field-error">{translate(key())}</div>}</Show>
          <label class="agents-field-label" for="agents-identity-description">
            {translate("agents.identity.description.label")}
          </label>
          <textarea
            id="agents-identity-description"
            class="agents-input"
            rows={2}
            maxLength={DESCRIPTION_MAX_CHARS}
            placeholder={translate("agents.identity.description.placeholder")}
            value={description()}
            onInput={(e) => {
              setDescription(e.currentTarget.value);
              setDescriptionEdited(true);
              joinIdentity({ description: e.currentTarget.value.trim() || null });
            }}
          />
          <AliasEditor
            aliases={aliases()}
            onChange={(next) => {
              setAliases(next);
              joinIdentity({ aliases: next });
            }}
          />

          <h3 class="agents-section-title">{translate("agents.voice.section.label")}</h3>
          <VoicePicker agent={props.agent} catalog={props.voices} onRetry={props.onRetryVoices} onChange={(choice) => immediate(choice)} />

          <h3 class="agents-section-title">{translate("agents.pane.section.inherited")}</h3>
          <Show
            when={props.allowGameEdit}
            fallback={
              <div class="agents-inherited">
                <span class="agents-field-label">{translate("agents.inherited.game.label")}</span>
                <span>{gameLabel()}</span>
                <span class="agents-inherited__lock" title={translate("agents.inherited.lock_tooltip")} aria-label={translate("agents.inherited.lock_tooltip")}>
                  <Icons.lock size={14} aria-hidden="true" />
                </span>
                <Show when={props.agent.gameId === null}>
                  <div class="agents-field-hint">{translate("agents.inherited.universal.helper")}</div>
                </Show>
              </div>
            }
          >
            <div class="agents-game-choice" role="radiogroup">
              <div class="agents-field-hint">{translate("agents.game.change.helper")}</div>
              <label>
                <input type="radio" name="agents-game" checked={props.agent.gameId === null} onChange={() => void chooseGame(null)} />
                {translate("agents.create.game.option.universal")}
              </label>
              <For each={props.games}>
                {(game) => (
                  <label>
                    <input type="radio" name="agents-game" checked={props.agent.gameId === game.id} onChange={() => void chooseGame(game.id)} />
                    {game.name}
                  </label>
                )}
              </For>
              <Show when={props.equipped}>
                <div class="agents-field-hint">{translate("agents.game.change.reequip_hint")}</div>
              </Show>
            </div>
          </Show>
        </div>
      </Show>

      <Show when={tab() === "style"}>
        <div class="agents-loadout-pane__body" role="tabpanel">
          <h3 class="agents-section-title">{translate("agents.pane.section.style")}</h3>
          <div class="agents-field-label">{translate("agents.style.response.label")}</div>
          <div class="agents-field-hint">{translate("agents.style.response.helper")}</div>
          <div class="agents-style-cards" role="radiogroup" aria-label={translate("agents.style.response.label")}>
            <For each={RESPONSE_CARDS}>
              {(mode) => <StyleCard kind="response" mode={mode} active={props.agent.responseMode === mode} onChoose={() => chooseResponse(mode)} />}
            </For>
          </div>
          <Show when={props.agent.id} keyed>
            {(id) => (
              <StyleTextBox
                kind="response"
                agentId={id}
                initial={effectiveResponseStyle(props.agent)}
                reseed={responseReseed()}
                onSave={(agentId, text) => void saveText(agentId, { responseMode: "Custom", responseStyleMd: text }).catch(() => {})}
              />
            )}
          </Show>
          <div class="agents-field-label">{translate("agents.style.persona.label")}</div>
          <div class="agents-field-hint">{translate("agents.style.persona.helper")}</div>
          <div class="agents-style-cards" role="radiogroup" aria-label={translate("agents.style.persona.label")}>
            <For each={PERSONA_CARDS}>
              {(mode) => <StyleCard kind="persona" mode={mode} active={props.agent.personaMode === mode} onChoose={() => choosePersona(mode)} />}
            </For>
          </div>
          <Show when={props.agent.id} keyed>
            {(id) => (
              <StyleTextBox
                kind="persona"
                agentId={id}
                initial={effectivePersonaStyle(props.agent)}
                reseed={personaReseed()}
                onSave={(agentId, text) => void saveText(agentId, { personaMode: "Custom", personaStyleMd: text }).catch(() => {})}
              />
            )}
          </Show>

          <h3 class="agents-section-title">{translate("agents.prompt.section.label")}</h3>
          <div class="agents-field-hint">{translate("agents.prompt.section.helper")}</div>
          <Show when={props.agent.id} keyed>
            {(_id) => (
              <PromptEditor
                agent={props.agent}
                gameLabel={gameLabel()}
                voices={props.voices.voices ?? []}
                equipped={props.equipped}
                onSave={(agentId, promptMd) => saveText(agentId, { promptMd })}
              />
            )}
          </Show>
          <label class="agents-field-label" for="agents-personality">
            {translate("agents.personality.label")}
          </label>
          <textarea
            id="agents-personality"
            class="agents-input"
            rows={4}
            placeholder={translate("agents.personality.placeholder")}
            value={props.agent.personalityMd ?? ""}
            onChange={(e) => void saveText(props.agent.id, { personalityMd: e.currentTarget.value }).catch(() => {})}
          />
        </div>
      </Show>

      <Show when={tab() === "shell"}>
        <div class="agents-loadout-pane__body" role="tabpanel">
          {props.shell?.(props.agent, () => setUnsaved(true))}
        </div>
      </Show>
    </section>
  );
}
