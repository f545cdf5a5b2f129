// An agent's companion and overlay size, as the agent editor shows them: the
// catalogue cards with the import card, the size presets with a custom size, and
// the preview of every state.
import { createSignal, For, Match, Show, Switch, type JSX } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { translate as t } from "../../i18n/translate";
import { CheckZoneGlyph } from "../../ui/CheckZoneGlyph";
import { ClassicOrb } from "../../ui/ClassicOrb";
import { Popover } from "../../ui/Popover";
import { CompanionVisual } from "../companion/CompanionVisual";
import { firstVisualRef, OVERLAY_STATES, pickVariant, type VisualEntry } from "../companion/visuals";
import {
  agentOverlaySize,
  announceOverlaySize,
  clampOverlaySize,
  companionCatalog,
  companionName,
  DEFAULT_OVERLAY_SIZE,
  findCompanion,
  isBuiltinCompanion,
  isOverlaySizePreset,
  MAX_OVERLAY_SIZE,
  MIN_OVERLAY_SIZE,
  OVERLAY_SIZE_PRESETS,
  removeCompanion,
  resetAgentOverlaySize,
  setAgentCompanion,
  setAgentOverlaySize,
  shownCompanionId,
  type CompanionEntry,
} from "./companions.store";
import { ImportCompanionDialog } from "./ImportCompanionDialog";
import "./appearance.css";

function CardPreview(props: { entry: CompanionEntry }): JSX.Element {
  return (
    <span class="agents-companion-preview" aria-hidden="true">
      <Switch fallback={<span>◆</span>}>
        <Match when={props.entry.kind === "orb"}>
          <ClassicOrb state="idle" size={40} />
        </Match>
        <Match when={props.entry.kind === "tool"}>
          <CheckZoneGlyph size={40} />
        </Match>
        <Match when={props.entry.kind === "imported-images"}>
          <Show when={firstVisualRef(props.entry.overlayVisuals)} fallback={<span />}>
            {(src) => <img src={src()} alt="" width={40} height={40} />}
          </Show>
        </Match>
      </Switch>
    </span>
  );
}

export interface CompanionPickerProps {
  agentId: string;
  /** Called after each change the editor should mark as unsaved. */
  onChange?: () => void;
}

export function CompanionPicker(props: CompanionPickerProps): JSX.Element {
  const [menu, setMenu] = createSignal<{ id: string; x: number; y: number } | null>(null);
  const [dialog, setDialog] = createSignal<{ entry?: CompanionEntry } | null>(null);
  const selected = () => shownCompanionId(props.agentId);
  const select = (id: string) => {
    setAgentCompanion(props.agentId, id);
    props.onChange?.();
  };
  return (
    <section class="agents-companion-picker-section" aria-label={t("agents.companion.picker.section.label")}>
      <h4>{t("agents.companion.picker.section.label")}</h4>
      <div class="agents-field-hint">{t("agents.companion.picker.section.helper")}</div>
      <div class="agents-companion-picker" role="radiogroup" aria-label={t("agents.companion.picker.section.label")}>
        <For each={companionCatalog()}>
          {(entry) => {
            const name = () => companionName(entry, t);
            const isSelected = () => selected() === entry.id;
            return (
              <button
                type="button"
                role="radio"
                class={isSelected() ? "agents-companion-picker-card is-selected" : "agents-companion-picker-card"}
                data-companion-id={entry.id}
                aria-checked={isSelected()}
                aria-label={isSelected() ? t("agents.companion.picker.selected.aria", { name: name() }) : name()}
                title={entry.description ? (isBuiltinCompanion(entry) ? t(entry.description as TranslationKey) : entry.description) : undefined}
                onClick={() => select(entry.id)}
                onContextMenu={(e) => {
                  if (isBuiltinCompanion(entry)) return;
                  e.preventDefault();
                  setMenu({ id: entry.id, x: e.clientX, y: e.clientY });
                }}
              >
                <CardPreview entry={entry} />
                <span>{name()}</span>
              </button>
            );
          }}
        </For>
        <button
          type="button"
          class="agents-companion-picker-card agents-companion-picker-card--add"
          data-companion-add=""
          title={t("agents.companion.picker.add.tooltip")}
          onClick={() => setDialog({})}
        >
          {t("agents.companion.picker.add")}
        </button>
      </div>
      <Show when={menu()}>
        {(m) => (
          <Popover
            anchor={{ x: m().x, y: m().y }}
            size={{ width: 140, height: 80 }}
            margin={8}
            menu
            role="menu"
            class="agents-companion-context-menu"
            onClose={() => setMenu(null)}
          >
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                const entry = findCompanion(m().id);
                setMenu(null);
                if (entry) setDialog({ entry });
              }}
            >
              {t("agents.companion.menu.edit")}
            </button>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                const id = m().id;
                const wasSelected = selected() === id;
                setMenu(null);
                removeCompanion(id);
                if (wasSelected) select("orb");
              }}
            >
              {t("agents.companion.menu.delete")}
            </button>
          </Popover>
        )}
      </Show>
      <Show when={dialog()}>
        {(d) => (
          <ImportCompanionDialog
            entry={d().entry}
            onClose={() => setDialog(null)}
            onDone={(id) => {
              setDialog(null);
              select(id);
            }}
          />
        )}
      </Show>
    </section>
  );
}

export function OverlaySizeControl(props: CompanionPickerProps): JSX.Element {
  const size = () => agentOverlaySize(props.agentId);
  const apply = (value: number) => {
    const clamped = setAgentOverlaySize(props.agentId, value);
    announceOverlaySize(props.agentId, clamped);
    props.onChange?.();
  };
  const fromField = (text: string) => apply(clampOverlaySize(text.trim() === "" ? MIN_OVERLAY_SIZE : Number(text)));
  const preview = (value: number) =>
    shownCompanionId(props.agentId) === "check-zone" ? (
      <CheckZoneGlyph size={Math.min(value, 40)} />
    ) : (
      <ClassicOrb state="idle" size={Math.min(value, 40)} />
    );
  return (
    <section class="agents-orb-size" aria-label={t("agents.orb_size.section.label")}>
      <h4>{t("agents.orb_size.section.label")}</h4>
      <div class="agents-orb-size-presets" role="radiogroup" aria-label={t("agents.orb_size.section.label")}>
        <For each={OVERLAY_SIZE_PRESETS}>
          {(p) => (
            <button
              type="button"
              role="radio"
              data-size-preset={p.size}
              class={size() === p.size ? "agents-orb-size-preset-btn is-selected" : "agents-orb-size-preset-btn"}
              aria-checked={size() === p.size}
              aria-label={t("agents.orb_size.px", { size: p.size })}
              title={t("agents.orb_size.px", { size: p.size })}
              onClick={() => apply(p.size)}
            >
              {preview(p.size)}
              <span>{p.size}</span>
              <span>{t(p.label)}</span>
            </button>
          )}
        </For>
      </div>
      <label class="appearance-row">
        <span class="appearance-row-label">{t("agents.orb_size.custom")}</span>
        <span class="appearance-slider">
          <input
            type="range"
            data-size-slider=""
            min={MIN_OVERLAY_SIZE}
            max={MAX_OVERLAY_SIZE}
            step={1}
            value={size()}
            onInput={(e) => fromField(e.currentTarget.value)}
          />
          <input
            type="number"
            data-size-field=""
            min={MIN_OVERLAY_SIZE}
            max={MAX_OVERLAY_SIZE}
            step={1}
            value={size()}
            onChange={(e) => fromField(e.currentTarget.value)}
          />
          <span>px</span>
        </span>
      </label>
      <Show when={!isOverlaySizePreset(size())}>
        <p class="agents-orb-size-custom">
          <span data-size-custom="">{t("agents.orb_size.custom.value", { size: size() })}</span>{" "}
          <button
            type="button"
            class="agents-orb-size-reset"
            onClick={() => {
              resetAgentOverlaySize(props.agentId);
              announceOverlaySize(props.agentId, DEFAULT_OVERLAY_SIZE);
              props.onChange?.();
            }}
          >
            {t("agents.orb_size.reset")}
          </button>
        </p>
      </Show>
    </section>
  );
}

export function CompanionStatesPreview(props: { agentId: string }): JSX.Element {
  const entry = () => findCompanion(shownCompanionId(props.agentId));
  const image = (state: string): VisualEntry | undefined => entry()?.overlayVisuals?.[state];
  return (
    <section class="agents-companion-states" aria-label={t("agents.companion.states.section.label")}>
      <h4>{t("agents.companion.states.section.label")}</h4>
      <div class="agents-field-hint">{t("agents.companion.states.section.helper")}</div>
      <Show
        when={entry()?.kind !== "imported-character"}
        fallback={
          <div>
            <Show when={entry()?.characterVisual} fallback={<ClassicOrb state="idle" size={64} />}>
              {(c) => <CompanionVisual descriptor={c()} />}
            </Show>
            <p class="appearance-row-hint">{t("agents.companion.character.helper")}</p>
          </div>
        }
      >
        <div class="agents-companion-states-grid agents-states-grid">
          <For each={OVERLAY_STATES}>
            {(state) => (
              <figure data-state-cell={state}>
                <Switch fallback={<span class="import-companion-preview" />}>
                  <Match when={entry()?.kind === "orb" || !entry()}>
                    <ClassicOrb state={state} size={64} />
                  </Match>
                  <Match when={entry()?.kind === "tool"}>
                    <CheckZoneGlyph size={64} />
                  </Match>
                  <Match when={image(state)}>{(v) => <CompanionVisual descriptor={pickVariant(v(), 0)} />}</Match>
                </Switch>
                <figcaption>{t(`agents.overlay.state.${state}` as TranslationKey)}</figcaption>
              </figure>
            )}
          </For>
        </div>
      </Show>
    </section>
  );
}
