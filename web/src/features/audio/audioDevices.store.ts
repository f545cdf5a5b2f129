// The machine's audio as the voice turn and the audio screen see it: device
// lists, the chosen devices, levels and the last audio errors.
import { createEffect, createRoot, createSignal, onCleanup } from "solid-js";
import { errorText, listen } from "../../native/bridge";
import { getAudioDevices, listAudioDevices } from "../../native/commands/audioDevices";
import { lastError, setLastError, setLastErrorMessage, setVoiceGuardMessage, voiceGuardMessage } from "../turn/turn.store";
import { translate } from "../../i18n/translate";
import { micErrorKind } from "./micErrors";

export interface AudioDeviceEntry {
  id: string;
  display_name: string;
  is_default: boolean;
}

export const [inputDevices, setInputDevices] = createSignal<AudioDeviceEntry[]>([]);
export const [outputDevices, setOutputDevices] = createSignal<AudioDeviceEntry[]>([]);
export const [selectedInputDeviceId, setSelectedInputDeviceId] = createSignal<string | null>(null);
export const [selectedOutputDeviceId, setSelectedOutputDeviceId] = createSignal<string | null>(null);
export const [audioLevelRms, setAudioLevelRms] = createSignal(0);
export const [audioLevelPeak, setAudioLevelPeak] = createSignal(0);
export const [voiceDetected, setVoiceDetected] = createSignal(false);
export const [audioErrorText, setAudioErrorText] = createSignal<string | null>(null);
export const [backendErrorText, setBackendErrorText] = createSignal<string | null>(null);
export const [micTestState, setMicTestState] = createSignal("idle");
export const micTestStrategy = "v0_compat";

const VOICE_PEAK = 0.01;

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const field = (p: unknown, k: string): unknown => (typeof p === "object" && p !== null ? (p as Record<string, unknown>)[k] : undefined);

function readEntries(v: unknown): AudioDeviceEntry[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((e) => typeof field(e, "id") === "string")
    .map((e) => ({ id: field(e, "id") as string, display_name: text(field(e, "display_name")), is_default: field(e, "is_default") === true }));
}

const defaultOf = (list: readonly AudioDeviceEntry[]): string | null => (list.find((d) => d.is_default) ?? list[0])?.id ?? null;

let listening = false;
let stopWatch: (() => void) | null = null;

/** How often the device list is read while a microphone error shows. */
export const MIC_RETURN_POLL_MS = 1500;

/** The chosen input (or, for the default, any input) is in the list. */
export function inputIsBack(inputs: readonly AudioDeviceEntry[], selected: string | null): boolean {
  if (selected === null || selected === "__default__") return inputs.length > 0;
  return inputs.some((d) => d.id === selected);
}

// Errors of a microphone that went away; the others (access, format) do not end by its return.
const goneKind = (text: string | null) => {
  const kind = micErrorKind(text);
  return kind === "not_found" || kind === "lost";
};
const showsMicError = () => goneKind(audioErrorText()) || goneKind(voiceGuardMessage());

// Reads the device list while a microphone error shows; once the microphone is back the
// error texts that tell of it are taken down.
async function checkMicReturn(): Promise<void> {
  let answer: unknown;
  try {
    answer = await listAudioDevices();
  } catch {
    return;
  }
  const inputs = readEntries(field(answer, "inputs"));
  if (!showsMicError() || !inputIsBack(inputs, selectedInputDeviceId())) return;
  setInputDevices(inputs);
  setOutputDevices(readEntries(field(answer, "outputs")));
  if (goneKind(audioErrorText())) setAudioErrorText(null);
  if (goneKind(voiceGuardMessage())) setVoiceGuardMessage(null);
  if (goneKind(lastError())) setLastError(null);
}

function watchMicReturn(): () => void {
  return createRoot((dispose) => {
    createEffect(() => {
      if (!showsMicError()) return;
      // One read at a time: the next is asked for a while after the last answered.
      let timer: ReturnType<typeof setTimeout> | undefined;
      let live = true;
      const next = () => {
        timer = setTimeout(() => void checkMicReturn().finally(() => live && next()), MIC_RETURN_POLL_MS);
      };
      next();
      onCleanup(() => {
        live = false;
        clearTimeout(timer);
      });
    });
    return dispose;
  });
}

/** Once per window. */
export async function registerAudioListeners(): Promise<void> {
  if (listening) return;
  listening = true;
  stopWatch = watchMicReturn();
  await listen("kavo://audio-level", (e) => {
    const peak = num(field(e.payload, "peak"));
    setAudioLevelRms(num(field(e.payload, "rms")));
    setAudioLevelPeak(peak);
    if (peak > VOICE_PEAK) setVoiceDetected(true);
  });
  await listen("kavo://audio-error", (e) => {
    setAudioErrorText(`${text(field(e.payload, "code"))}: ${text(field(e.payload, "message"))}`);
  });
  await listen("kavo://backend-error", (e) => {
    const message = text(field(e.payload, "message"));
    setBackendErrorText(`${text(field(e.payload, "code"))}: ${message}`);
    setLastErrorMessage(message);
  });
}

/** Never fails. */
export async function loadAudioDevices(): Promise<void> {
  let answer: unknown;
  try {
    answer = await listAudioDevices();
  } catch (e) {
    try {
      await getAudioDevices();
    } catch {
      setAudioErrorText(translate("state.audio.error.devices_failed", { detail: errorText(e) }));
    }
    return;
  }
  const inputs = readEntries(field(answer, "inputs"));
  const outputs = readEntries(field(answer, "outputs"));
  setInputDevices(inputs);
  setOutputDevices(outputs);
  setSelectedInputDeviceId(defaultOf(inputs));
  setSelectedOutputDeviceId(defaultOf(outputs));
}

/** For tests: a fresh window. */
export function resetAudioDeviceState(): void {
  listening = false;
  stopWatch?.();
  stopWatch = null;
  setInputDevices([]);
  setOutputDevices([]);
  setSelectedInputDeviceId(null);
  setSelectedOutputDeviceId(null);
  setAudioLevelRms(0);
  setAudioLevelPeak(0);
  setVoiceDetected(false);
  setAudioErrorText(null);
  setBackendErrorText(null);
}

// --- output test tone ----------------------------------------------------

export type ToneResult = { ok: true; warning?: string } | { ok: false; error: string };

export const OUTPUT_MAPPING_WARNING =
  "Output selection requires deviceId mapping — using system default. WebAudio output routing in WebView2 is limited.";
export const OUTPUT_UNSUPPORTED_WARNING = "Output selection not supported in current WebView — using system default";

/** Plays 200 ms of 440 Hz on the system default output. */
export async function playOutputTestTone(
  deviceId?: string | null,
  makeContext: () => AudioContext = () => new AudioContext(),
): Promise<ToneResult> {
  try {
    const ctx = makeContext();
    let warning: string | undefined;
    if (deviceId) warning = "setSinkId" in ctx ? OUTPUT_MAPPING_WARNING : OUTPUT_UNSUPPORTED_WARNING;
    if (ctx.state === "suspended") await ctx.resume();
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.frequency.value = 440;
    gain.gain.value = 0.1;
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start();
    await new Promise((r) => setTimeout(r, 200));
    osc.stop();
    setTimeout(() => void ctx.close().catch(() => {}), 100);
    return warning !== undefined ? { ok: true, warning } : { ok: true };
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
}
