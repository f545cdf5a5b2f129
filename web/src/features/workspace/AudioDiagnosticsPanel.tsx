// The chat's player settings: answer style, behaviour mode, devices, the microphone test and the test tone.
// Its labels are fixed English texts.
import { createSignal, For, onCleanup, Show, type Accessor, type JSX } from "solid-js";
import { DeviceSelect } from "../audio/DeviceSelect";
import { shownErrorText } from "../audio/micErrors";
import {
  audioErrorText,
  audioLevelPeak,
  audioLevelRms,
  backendErrorText,
  inputDevices,
  micTestState,
  outputDevices,
  playOutputTestTone,
  selectedInputDeviceId,
  selectedOutputDeviceId,
  setSelectedInputDeviceId,
  setSelectedOutputDeviceId,
  voiceDetected,
  type AudioDeviceEntry,
  type ToneResult,
} from "../audio/audioDevices.store";
import { BEHAVIOR_MODES, type BehaviorMode } from "../sessions/sessionRecord";
import { lastError, lastErrorMessage } from "../turn/turn.store";
import { runtimeBehaviorMode, setRuntimeBehaviorMode } from "../voice/controller";
import { PersonaModeStrip, ResponseModeStrip, VoiceCoverageStrip } from "./AnswerStyleStrips";
import { levelBar, levelReadout, panelErrorLine, startMicTest, stopMicTest, stopMicTestOnLeave, toneButtonLabel, type MicTestCommands, type ToneState } from "./micTest";

export interface AudioDiagnosticsPanelProps {
  /** True while a popover the browser pane would cover is open. */
  paneSuppressed?: Accessor<boolean>;
  /** Stand-ins for the native test commands and the test tone. */
  micCommands?: MicTestCommands;
  playTone?: (deviceId: string | null) => Promise<ToneResult>;
}

const deviceOption = (d: AudioDeviceEntry) => ({ value: d.id, label: `${d.display_name}${d.is_default ? " (default)" : ""}` });

export function AudioDiagnosticsPanel(props: AudioDiagnosticsPanelProps): JSX.Element {
  const [toneState, setToneState] = createSignal<ToneState>("idle");
  const [toneMessage, setToneMessage] = createSignal("");
  const recording = () => micTestState() === "recording";
  onCleanup(() => stopMicTestOnLeave(props.micCommands));

  const playTone = async () => {
    setToneState("running");
    setToneMessage("");
    const result = await (props.playTone ?? playOutputTestTone)(selectedOutputDeviceId());
    if (result.ok) {
      if (result.warning) {
        setToneState("warning");
        setToneMessage(result.warning);
      } else {
        setToneState("ok");
        setToneMessage("Test tone played on system output.");
      }
    } else {
      setToneState("error");
      setToneMessage(result.error || "Failed to play test tone.");
    }
  };

  const errorLine = () => shownErrorText(panelErrorLine(audioErrorText(), backendErrorText(), lastErrorMessage(), lastError()));

  return (
    <section class="kavo-audio-panel" data-testid="audio-diagnostics-panel" aria-label="Player Settings">
      <h3 class="kavo-audio-panel__title">Player Settings</h3>
      <div class="kavo-audio-panel__grid">
        <div class="kavo-audio-panel__block">
          <span class="kavo-audio-panel__label">Response size</span>
          <ResponseModeStrip />
        </div>
        <div class="kavo-audio-panel__block">
          <span class="kavo-audio-panel__label">Voice coverage</span>
          <VoiceCoverageStrip suppressed={props.paneSuppressed} />
        </div>
        <div class="kavo-audio-panel__block">
          <span class="kavo-audio-panel__label">Response style</span>
          <PersonaModeStrip />
        </div>
        <div class="kavo-audio-panel__block">
          <span class="kavo-audio-panel__label">Behavior mode</span>
          <div class="kavo-style-strip" role="group" aria-label="Behavior mode">
            <For each={BEHAVIOR_MODES}>
              {(mode: BehaviorMode) => (
                <button
                  type="button"
                  class="kavo-style-strip__option"
                  classList={{ "is-active": runtimeBehaviorMode() === mode }}
                  aria-pressed={runtimeBehaviorMode() === mode}
                  onClick={() => setRuntimeBehaviorMode(mode)}
                >
                  {mode}
                </button>
              )}
            </For>
          </div>
        </div>
        <div class="kavo-audio-panel__block">
          <label class="kavo-audio-panel__label" for="kavo-audio-input">
            Input device
          </label>
          <DeviceSelect
            id="kavo-audio-input"
            testId="audio-input-select"
            options={[{ value: "__default__", label: "System default input" }, ...inputDevices().map(deviceOption)]}
            value={selectedInputDeviceId() ?? ""}
            disabled={recording()}
            onChange={(v) => setSelectedInputDeviceId(v === "" ? null : v)}
          />
          <button
            type="button"
            data-testid="mic-test-button"
            class="kavo-audio-panel__button"
            disabled={!recording() && (micTestState() === "stopping" || inputDevices().length === 0)}
            onClick={() => void (recording() ? stopMicTest(props.micCommands) : startMicTest(props.micCommands))}
          >
            <Show when={recording()} fallback="Start mic test">
              <span class="kavo-audio-panel__rec-dot" aria-hidden="true" />
              Stop mic test
            </Show>
          </button>
          <Show when={recording()}>
            <div class="kavo-audio-panel__meter" data-testid="mic-test-meter">
              <div
                class={`kavo-audio-panel__bar kavo-audio-panel__bar--${levelBar(audioLevelPeak()).tone}`}
                data-testid="mic-test-bar"
                data-tone={levelBar(audioLevelPeak()).tone}
                style={{ width: `${levelBar(audioLevelPeak()).percent}%` }}
              />
            </div>
            <div class="kavo-audio-panel__readout">{levelReadout(audioLevelPeak(), audioLevelRms())}</div>
            <div role="status" aria-live="polite" data-testid="mic-test-status">
              {voiceDetected() ? "Live signal detected" : "No live mic signal — try another input device"}
            </div>
          </Show>
        </div>
        <div class="kavo-audio-panel__block">
          <label class="kavo-audio-panel__label" for="kavo-audio-output">
            Output device
          </label>
          <DeviceSelect
            id="kavo-audio-output"
            testId="audio-output-select"
            options={[{ value: "", label: "System default output" }, ...outputDevices().map(deviceOption)]}
            value={selectedOutputDeviceId() ?? ""}
            onChange={(v) => setSelectedOutputDeviceId(v === "" ? null : v)}
          />
          <button
            type="button"
            class="kavo-audio-panel__button"
            data-testid="test-tone-button"
            disabled={toneState() === "running"}
            onClick={() => void playTone()}
          >
            {toneButtonLabel(toneState())}
          </button>
          <Show when={toneMessage() !== ""}>
            <div class="kavo-audio-panel__message">{toneMessage()}</div>
          </Show>
        </div>
        <Show when={errorLine()}>
          {(text) => (
            <div class="kavo-audio-panel__error" role="alert" data-testid="audio-panel-error">
              {text()}
            </div>
          )}
        </Show>
      </div>
    </section>
  );
}
