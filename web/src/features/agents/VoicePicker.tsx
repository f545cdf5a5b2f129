// The voice catalogue as radio cards with a sample preview, and the speed slider.
import { createSignal, For, Match, onCleanup, Show, Switch, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import type { AgentRecord, VoiceOption } from "./agentModel";
import { fetchVoiceSampleUrl, playVoiceSample } from "./agentsApi";
import { snapVoiceSpeed, VOICE_SPEEDS } from "./editorRules";

export interface VoiceCatalog {
  loading: boolean;
  error: unknown;
  voices: readonly VoiceOption[] | undefined;
}

export interface VoicePickerProps {
  agent: AgentRecord;
  catalog: VoiceCatalog;
  onRetry: () => void;
  onChange: (choice: { voiceProvider: string; voiceId: string; voiceSpeed: number }) => void;
}

interface Playing {
  id: string;
  audio?: HTMLAudioElement;
  url?: string;
}

export function VoicePicker(props: VoicePickerProps): JSX.Element {
  const [playing, setPlaying] = createSignal<Playing | null>(null);
  const [loadingId, setLoadingId] = createSignal<string | null>(null);
  const speed = () => snapVoiceSpeed(props.agent.voiceSpeed);

  const stop = () => {
    const p = playing();
    if (!p) return;
    p.audio?.pause();
    if (p.url) URL.revokeObjectURL(p.url);
    setPlaying(null);
  };
  onCleanup(stop);

  const preview = async (voice: VoiceOption) => {
    if (playing()?.id === voice.id && !loadingId()) return stop();
    if (loadingId()) return;
    stop();
    setLoadingId(voice.id);
    try {
      const url = await fetchVoiceSampleUrl(voice.id);
      const audio = playVoiceSample(url);
      const entry: Playing = { id: voice.id, audio, url };
      audio.addEventListener("ended", () => {
        if (playing() === entry) stop();
      });
      setPlaying(entry);
    } catch {
      // Silent: the card just stays idle.
    } finally {
      setLoadingId(null);
    }
  };

  const selected = (v: VoiceOption) => v.voiceId === props.agent.voiceId && v.provider === props.agent.voiceProvider;
  const previewLabel = (v: VoiceOption) =>
    translate(
      loadingId() === v.id ? "agents.voice.card.loading.aria" : playing()?.id === v.id ? "agents.voice.card.playing.aria" : "agents.voice.card.preview.aria",
      { voiceName: v.displayName },
    );

  return (
    <div class="agents-voice-picker">
      <Switch>
        <Match when={props.catalog.loading}>
          <div class="agents-voice-picker__cards" aria-busy="true">
            <span class="sr-only">{translate("agents.voice.loading.aria")}</span>
            <For each={[0, 1, 2]}>{() => <div class="agents-voice-card agents-skeleton" />}</For>
          </div>
        </Match>
        <Match when={props.catalog.error !== undefined && props.catalog.error !== null}>
          <div class="agents-voice-picker__error">
            <span class="concept-chip concept-chip--warning">{translate("agents.voice.error.body")}</span>
            <button type="button" class="concept-button concept-button--ghost concept-button--sm" onClick={() => props.onRetry()}>
              {translate("agents.voice.error.cta")}
            </button>
          </div>
        </Match>
        <Match when={(props.catalog.voices ?? []).length === 0}>
          <div class="agents-field-hint">{translate("agents.voice.empty")}</div>
        </Match>
        <Match when={true}>
          <div class="agents-voice-picker__cards" role="radiogroup" aria-label={translate("agents.voice.group_label")}>
            <For each={props.catalog.voices}>
              {(voice) => (
                <div class={`agents-voice-card${selected(voice) ? " is-selected" : ""}`} data-voice-id={voice.id}>
                  <button
                    type="button"
                    role="radio"
                    aria-checked={selected(voice)}
                    class="agents-voice-card__choose"
                    onClick={() => {
                      if (!selected(voice)) props.onChange({ voiceProvider: voice.provider, voiceId: voice.voiceId, voiceSpeed: speed() });
                    }}
                  >
                    <span class="agents-voice-card__name">{voice.displayName}</span>
                    <span class="agents-voice-card__provider">{translate("agents.voice.provider.label", { providerName: voice.provider })}</span>
                    <Show when={voice.description}>
                      <span class="agents-voice-card__desc">{voice.description}</span>
                    </Show>
                  </button>
                  <button type="button" class="agents-voice-card__preview" aria-label={previewLabel(voice)} onClick={() => void preview(voice)}>
                    <Show when={loadingId() === voice.id} fallback={playing()?.id === voice.id ? <Icons.stop size={14} aria-hidden="true" /> : <Icons.fwd size={14} aria-hidden="true" />}>
                      <span class="agents-spinner" aria-hidden="true" />
                    </Show>
                  </button>
                </div>
              )}
            </For>
          </div>
        </Match>
      </Switch>
      <div class="agents-voice-picker__speed">
        <label class="agents-field-label" for="agents-voice-speed">
          {translate("agents.voice.speed.label")}
        </label>
        <input
          id="agents-voice-speed"
          type="range"
          min="0.5"
          max="2"
          step="0.5"
          aria-label={translate("agents.voice.speed.aria")}
          value={speed()}
          onChange={(e) => {
            const next = snapVoiceSpeed(Number(e.currentTarget.value));
            props.onChange({ voiceProvider: props.agent.voiceProvider, voiceId: props.agent.voiceId, voiceSpeed: next });
          }}
        />
        <span class="agents-voice-picker__speed-value">{translate("agents.voice.speed.value", { value: speed().toFixed(1) })}</span>
        <div class="agents-voice-picker__ticks">
          <For each={VOICE_SPEEDS}>{(s) => <span class={s === speed() ? "is-current" : ""}>{s.toFixed(1)}</span>}</For>
        </div>
        <div class="agents-field-hint">{translate("agents.voice.speed.hint")}</div>
      </div>
    </div>
  );
}
