// The three rows of answer style toggles and the warning about full voice with deep answers.
import { createEffect, createSignal, For, onCleanup, Show, type Accessor, type JSX } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { translate } from "../../i18n/translate";
import {
  PERSONA_MODES,
  RESPONSE_MODES,
  VOICE_COVERAGES,
  type PersonaMode,
  type ResponseMode,
  type SessionRecord,
  type VoiceCoverage,
} from "../sessions/sessionRecord";
import { activeSession, updateActiveSession } from "../sessions/sessions.store";
import {
  clearPendingFullVoiceWarning,
  coverageOf,
  FULL_DEEP_WARNING_MS,
  fullDeepWarned,
  isFullDeepCombination,
  markFullDeepWarned,
  pendingFullVoiceWarning,
  personaOf,
  responseModePatch,
  responseOf,
  updateVoiceCoverage,
} from "./answerStyle";

type StyleSession = Pick<SessionRecord, "personaMode" | "responseMode" | "voiceCoverage">;

export interface StripProps {
  /** Stands in for the active session. */
  session?: Accessor<StyleSession>;
  /** Stands in for the session update. */
  update?: (patch: Partial<SessionRecord>) => void;
}

function useSession(props: StripProps): { session: Accessor<StyleSession>; update: (patch: Partial<SessionRecord>) => void } {
  return {
    session: () => (props.session ?? activeSession)(),
    update: (patch) => (props.update ? props.update(patch) : void updateActiveSession(patch)),
  };
}

type StripKeys<T extends string> = { title: TranslationKey } & Record<T, [label: TranslationKey, hint: TranslationKey]>;

const PERSONA_KEYS: StripKeys<PersonaMode> = {
  title: "hub.persona.title",
  Concise: ["hub.persona.concise.label", "hub.persona.concise.hint"],
  Tactical: ["hub.persona.tactical.label", "hub.persona.tactical.hint"],
  Beginner: ["hub.persona.beginner.label", "hub.persona.beginner.hint"],
  Custom: ["hub.persona.custom.label", "hub.persona.custom.hint"],
};
const RESPONSE_KEYS: StripKeys<ResponseMode> = {
  title: "hub.response_mode.title",
  Short: ["hub.response_mode.short.label", "hub.response_mode.short.hint"],
  Guided: ["hub.response_mode.guided.label", "hub.response_mode.guided.hint"],
  Deep: ["hub.response_mode.deep.label", "hub.response_mode.deep.hint"],
  Custom: ["hub.response_mode.custom.label", "hub.response_mode.custom.hint"],
};
const COVERAGE_KEYS: StripKeys<VoiceCoverage> = {
  title: "hub.voice_coverage.title",
  Full: ["hub.voice_coverage.full.label", "hub.voice_coverage.full.hint"],
  Lead: ["hub.voice_coverage.lead.label", "hub.voice_coverage.lead.hint"],
  Brief: ["hub.voice_coverage.brief.label", "hub.voice_coverage.brief.hint"],
  Off: ["hub.voice_coverage.off.label", "hub.voice_coverage.off.hint"],
};

function Strip<T extends string>(props: {
  keys: StripKeys<T>;
  values: readonly T[];
  current: T;
  onChoose: (value: T) => void;
  testId: string;
}): JSX.Element {
  return (
    <div class="kavo-style-strip" role="group" aria-label={translate(props.keys.title)} data-testid={props.testId}>
      <For each={props.values}>
        {(value) => {
          const active = () => props.current === value;
          const [label, hint] = props.keys[value];
          return (
            <button
              type="button"
              class="kavo-style-strip__option"
              classList={{ "is-active": active() }}
              aria-pressed={active()}
              title={translate(hint)}
              data-value={value}
              onClick={() => {
                if (!active()) props.onChoose(value);
              }}
            >
              {translate(label)}
            </button>
          );
        }}
      </For>
    </div>
  );
}

/** Shows the warning for a while; leaving the screen stops the timer. */
function createWarning(): { visible: Accessor<boolean>; show(): void; dismiss(): void } {
  const [visible, setVisible] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stop = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  onCleanup(stop);
  return {
    visible,
    show: () => {
      markFullDeepWarned();
      stop();
      setVisible(true);
      timer = setTimeout(() => {
        timer = undefined;
        setVisible(false);
      }, FULL_DEEP_WARNING_MS);
    },
    dismiss: () => {
      stop();
      setVisible(false);
    },
  };
}

export function FullDeepWarning(props: { visible: boolean; onDismiss: () => void; testId?: string }): JSX.Element {
  return (
    <Show when={props.visible}>
      <div class="kavo-full-deep-warning" role="status" aria-live="polite" data-testid={props.testId ?? "voice-coverage-full-deep-warning"}>
        <span>{translate("hub.voice_coverage.full_deep_warning")}</span>
        <button type="button" aria-label={translate("hub.voice_coverage.full_deep_warning_dismiss")} onClick={() => props.onDismiss()}>
          ×
        </button>
      </div>
    </Show>
  );
}

export function PersonaModeStrip(props: StripProps): JSX.Element {
  const s = useSession(props);
  return (
    <Strip
      keys={PERSONA_KEYS}
      values={PERSONA_MODES}
      current={personaOf(s.session().personaMode)}
      onChoose={(value) => s.update({ personaMode: value })}
      testId="persona-mode-strip"
    />
  );
}

export function ResponseModeStrip(props: StripProps): JSX.Element {
  const s = useSession(props);
  const warning = createWarning();
  return (
    <>
      <Strip
        keys={RESPONSE_KEYS}
        values={RESPONSE_MODES}
        current={responseOf(s.session().responseMode)}
        onChoose={(value) => {
          s.update(responseModePatch(value));
          if (isFullDeepCombination(coverageOf(s.session().voiceCoverage), value, fullDeepWarned())) warning.show();
        }}
        testId="response-mode-strip"
      />
      <FullDeepWarning visible={warning.visible()} onDismiss={warning.dismiss} testId="response-mode-full-deep-warning" />
    </>
  );
}

export interface VoiceCoverageStripProps extends StripProps {
  /** The voice-coverage update; the shared one by default. */
  setCoverage?: (tier: VoiceCoverage) => void;
  /** True while a popover the browser pane would cover is open: a pending warning waits. */
  suppressed?: Accessor<boolean>;
}

export function VoiceCoverageStrip(props: VoiceCoverageStripProps): JSX.Element {
  const s = useSession(props);
  const warning = createWarning();
  const setCoverage = (tier: VoiceCoverage) =>
    props.setCoverage ? props.setCoverage(tier) : updateVoiceCoverage(tier, { session: s.session, update: s.update });

  createEffect(() => {
    if (!pendingFullVoiceWarning() || props.suppressed?.() === true) return;
    clearPendingFullVoiceWarning();
    const current = s.session();
    if (isFullDeepCombination(coverageOf(current.voiceCoverage), responseOf(current.responseMode), fullDeepWarned())) warning.show();
  });

  return (
    <>
      <Strip
        keys={COVERAGE_KEYS}
        values={VOICE_COVERAGES}
        current={coverageOf(s.session().voiceCoverage)}
        onChoose={(tier) => {
          setCoverage(tier);
          if (isFullDeepCombination(tier, responseOf(s.session().responseMode), fullDeepWarned())) warning.show();
        }}
        testId="voice-coverage-strip"
      />
      <FullDeepWarning visible={warning.visible()} onDismiss={warning.dismiss} />
    </>
  );
}
