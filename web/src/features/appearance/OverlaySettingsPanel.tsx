// The overlay's preferences as the profile menu edits them, and the orb's
// transition speed.
import { For, Show, type JSX } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { translate as t } from "../../i18n/translate";
import {
  overlayPrefs,
  setAutoCollapseSeconds,
  setOverlayVisible,
  setPosition,
  setTextVolume,
  setVoiceAnswerEnabled,
  setVoiceOnlyMode,
  type OverlayPrefs,
} from "../overlay/overlayPrefs.store";
import { MAX_TRANSITION_SPEED, MIN_TRANSITION_SPEED, setTransitionSpeed, transitionSpeed } from "./transitionPrefs.store";
import "./appearance.css";

export const COLLAPSE_OPTIONS = [0, 5, 8, 12, 20, 30] as const;

const CORNERS: ReadonlyArray<{ value: OverlayPrefs["position"]; label: TranslationKey; x: number; y: number }> = [
  { value: "top-left", label: "hub.overlay.position.top_left", x: 5, y: 5 },
  { value: "top-right", label: "hub.overlay.position.top_right", x: 11, y: 5 },
  { value: "bottom-left", label: "hub.overlay.position.bottom_left", x: 5, y: 11 },
  { value: "bottom-right", label: "hub.overlay.position.bottom_right", x: 11, y: 11 },
];

const TEXT_VOLUMES = ["sync", "Full", "Lead", "Brief", "Off"] as const;

export interface OverlaySettingsPanelProps {
  hidden?: boolean;
  settings?: () => OverlayPrefs;
  setVisible?: (v: boolean) => void;
  setVoiceAnswers?: (v: boolean) => void;
  setVoiceOnly?: (v: boolean) => void;
  setPosition?: (corner: string) => void;
  setAutoCollapseSeconds?: (seconds: number) => void;
  setTextVolume?: (volume: string) => void;
  speed?: () => number;
  setSpeed?: (speed: number) => void;
}

function volumeKey(value: string, part: "label" | "hint"): TranslationKey {
  return `hub.overlay.text_volume.${value.toLowerCase()}.${part}` as TranslationKey;
}

function Check(props: {
  id: string;
  label: TranslationKey;
  hint: TranslationKey;
  checked: boolean;
  onChange: (v: boolean) => void;
}): JSX.Element {
  return (
    <label class="appearance-check">
      <input
        type="checkbox"
        data-overlay-setting={props.id}
        checked={props.checked}
        onChange={(e) => props.onChange(e.currentTarget.checked)}
      />
      <span class="appearance-row-head">
        <span class="appearance-row-label">{t(props.label)}</span>
        <span class="appearance-row-hint">{t(props.hint)}</span>
      </span>
    </label>
  );
}

export function OverlaySettingsPanel(props: OverlaySettingsPanelProps): JSX.Element {
  const prefs = () => (props.settings ?? overlayPrefs)();
  const speed = () => (props.speed ?? transitionSpeed)();
  const collapse = () => {
    const seconds = prefs().auto_collapse_seconds;
    return (COLLAPSE_OPTIONS as readonly number[]).includes(seconds) ? String(seconds) : "";
  };
  return (
    <Show when={!props.hidden}>
      <section class="appearance-section" aria-label={t("hub.overlay.title")}>
        <h3 class="appearance-section-title">{t("hub.overlay.title")}</h3>
        <Check
          id="visible"
          label="hub.overlay.visible.label"
          hint="hub.overlay.visible.hint"
          checked={prefs().overlay_visible}
          onChange={(v) => (props.setVisible ?? setOverlayVisible)(v)}
        />
        <Check
          id="voice"
          label="hub.overlay.voice.label"
          hint="hub.overlay.voice.hint"
          checked={prefs().voice_answer_enabled}
          onChange={(v) => (props.setVoiceAnswers ?? setVoiceAnswerEnabled)(v)}
        />
        <Check
          id="voice_only"
          label="hub.overlay.voice_only.label"
          hint="hub.overlay.voice_only.hint"
          checked={prefs().voice_only_mode}
          onChange={(v) => (props.setVoiceOnly ?? setVoiceOnlyMode)(v)}
        />
        <div class="appearance-row">
          <div class="appearance-row-head">
            <span class="appearance-row-label">{t("hub.overlay.position.label")}</span>
            <span class="appearance-row-hint">{t("hub.overlay.position.hint")}</span>
          </div>
          <div class="appearance-options">
            <For each={CORNERS}>
              {(c) => (
                <button
                  type="button"
                  class={prefs().position === c.value ? "appearance-option is-active" : "appearance-option"}
                  data-position-option={c.value}
                  aria-label={t(c.label)}
                  aria-pressed={prefs().position === c.value}
                  onClick={() => (props.setPosition ?? setPosition)(c.value)}
                >
                  <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
                    <rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="none" stroke="currentColor" />
                    <circle cx={c.x} cy={c.y} r="2" fill="currentColor" />
                  </svg>
                </button>
              )}
            </For>
          </div>
        </div>
        <label class="appearance-row">
          <span class="appearance-row-head">
            <span class="appearance-row-label">{t("hub.overlay.collapse.label")}</span>
            <span class="appearance-row-hint">{t("hub.overlay.collapse.hint")}</span>
          </span>
          <select
            class="appearance-select"
            data-overlay-setting="collapse"
            value={collapse()}
            onChange={(e) => {
              const seconds = Number.parseInt(e.currentTarget.value, 10);
              if (Number.isFinite(seconds)) (props.setAutoCollapseSeconds ?? setAutoCollapseSeconds)(seconds);
            }}
          >
            <For each={COLLAPSE_OPTIONS}>
              {(s) => (
                <option value={String(s)}>
                  {s === 0 ? t("hub.overlay.collapse.never") : t("hub.overlay.collapse.seconds", { seconds: s })}
                </option>
              )}
            </For>
          </select>
        </label>
        <div class="appearance-row">
          <div class="appearance-row-head">
            <span class="appearance-row-label">{t("hub.overlay.text_volume.label")}</span>
            <span class="appearance-row-hint">{t("hub.overlay.text_volume.hint")}</span>
          </div>
          <div class="appearance-options">
            <For each={TEXT_VOLUMES}>
              {(v) => (
                <button
                  type="button"
                  class={prefs().overlay_text_volume === v ? "appearance-option is-active" : "appearance-option"}
                  data-text-volume-option={v}
                  aria-pressed={prefs().overlay_text_volume === v}
                  aria-label={t("hub.settings.picker.option.aria", {
                    label: t(volumeKey(v, "label")),
                    hint: t(volumeKey(v, "hint")),
                  })}
                  title={t(volumeKey(v, "hint"))}
                  onClick={() => (props.setTextVolume ?? setTextVolume)(v)}
                >
                  {t(volumeKey(v, "label"))}
                </button>
              )}
            </For>
          </div>
        </div>
        <label class="appearance-row">
          <span class="appearance-row-head">
            <span class="appearance-row-label">{t("hub.overlay.transition_speed.label")}</span>
            <span class="appearance-row-hint">{t("hub.overlay.transition_speed.hint")}</span>
          </span>
          <span class="appearance-slider">
            <span aria-hidden="true">{t("hub.overlay.transition_speed.slow")}</span>
            <input
              type="range"
              data-overlay-setting="transition_speed"
              min={MIN_TRANSITION_SPEED}
              max={MAX_TRANSITION_SPEED}
              step={0.05}
              value={speed()}
              onInput={(e) => {
                const value = Number.parseFloat(e.currentTarget.value);
                if (Number.isFinite(value)) (props.setSpeed ?? setTransitionSpeed)(value);
              }}
            />
            <span aria-hidden="true">{t("hub.overlay.transition_speed.fast")}</span>
          </span>
        </label>
      </section>
    </Show>
  );
}
