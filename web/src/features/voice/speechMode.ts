// Settles the speech-to-text mode at start: local only with a loaded model,
// otherwise cloud.
import { translate, type TranslationKey } from "../../i18n/translate";
import { createSignal } from "solid-js";
import { errorText, hasNativeShell } from "../../native/bridge";
import { startMic, stopMic } from "../../native/commands/voiceCapture";
import {
  sttGetLanguage,
  sttGetMode,
  sttSetMode,
  whisperGetModelConfig,
  whisperHasModel,
  whisperLoadModel,
  whisperRecommendModel,
  transcribeLocalOnly,
} from "../../native/commands/speechSettings";
import { selectedInputDeviceId } from "../audio/audioDevices.store";
import type { SttMode } from "../sessions/sessionRecord";
import { logVoiceEvent, setComposerDraft, setLastError, turnPhase } from "../turn/turn.store";
import {
  dictationState,
  localModelState,
  runtimeSttMode,
  setDictationState,
  setLocalModelState,
  setRuntimeSttMode,
  setSttLanguage,
  sttLanguage,
} from "./controller";

export interface SpeechModeLinks {
  sessionSttMode(): SttMode;
  /** The active session's `sttMode`, changed without client-state sync. */
  setSessionSttMode(mode: SttMode): void;
}

let links: SpeechModeLinks = { sessionSttMode: () => "Cloud", setSessionSttMode: () => {} };

export function linkSpeechMode(next: Partial<SpeechModeLinks>): void {
  links = { ...links, ...next };
}

export type FallbackReason = "local_model_missing" | "local_model_load_failed" | "local_model_error";

export function sttFallbackMessage(reason: string, detail?: string): string {
  if (reason === "local_model_missing") return translate("state.stt.fallback.local_model_missing");
  if (reason === "local_model_load_failed") return translate("state.stt.fallback.local_model_load_failed");
  return translate("state.stt.fallback.local_model_error", { detail: detail ?? "" });
}

function setSessionMode(mode: SttMode): void {
  try {
    links.setSessionSttMode(mode);
  } catch {
    // The session keeps its mode.
  }
}

async function fallBackToCloud(reason: FallbackReason, detail?: string): Promise<void> {
  await sttSetMode("cloud").catch(() => {});
  setRuntimeSttMode("Cloud");
  setSessionMode("Cloud");
  setLastError(sttFallbackMessage(reason, detail));
  logVoiceEvent(`stt-fallback Local->Cloud reason=${reason}${detail !== undefined ? ` detail=${detail}` : ""}`);
}

// The model configuration file keeps a stored id; the model commands take the short one.
const SHORT_MODEL_IDS: Readonly<Record<string, string>> = {
  tiny_multilingual: "tiny",
  base_multilingual: "base",
  small_multilingual: "small",
  tiny_en: "tiny.en",
  base_en: "base.en",
  small_en: "small.en",
};

/** The short id of a stored model id; null for anything else. */
export function shortModelId(stored: unknown): string | null {
  return typeof stored === "string" && Object.hasOwn(SHORT_MODEL_IDS, stored) ? SHORT_MODEL_IDS[stored]! : null;
}

async function loadLocalModel(): Promise<void> {
  setLocalModelState("loading");
  try {
    const config = await whisperGetModelConfig();
    const selected = typeof config === "object" && config !== null ? (config as Record<string, unknown>).selected : null;
    const modelId = shortModelId(selected) ?? (await whisperRecommendModel());
    await whisperLoadModel(modelId);
    setLocalModelState("ready");
  } catch (e) {
    setLocalModelState("failed");
    setLastError(errorText(e));
  }
}

/** Never fails. */
export async function loadRuntimeSettings(): Promise<void> {
  let mode: SttMode = "Cloud";
  try {
    const native = await sttGetMode();
    const modeText = typeof native === "object" && native !== null ? (native as Record<string, unknown>).mode : native;
    mode = modeText === "local" ? "Local" : links.sessionSttMode() === "CloudOpenAI" ? "CloudOpenAI" : "Cloud";
  } catch {
    mode = "Cloud";
  }
  setRuntimeSttMode(mode);
  setSessionMode(mode);
  let language = "ru";
  try {
    const answer = await sttGetLanguage();
    const value = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>).language : answer;
    if (value === "ru" || value === "en" || value === "auto") language = value;
  } catch {
    language = "ru";
  }
  setSttLanguage(language);
  if (mode !== "Local") return;
  const hasModel = await whisperHasModel().catch(() => false);
  if (!hasModel) return fallBackToCloud("local_model_missing");
  try {
    await loadLocalModel();
  } catch (e) {
    return fallBackToCloud("local_model_error", errorText(e));
  }
  if (localModelState() === "failed") await fallBackToCloud("local_model_load_failed");
}

// --- composer dictation --------------------------------------------------

export const DICTATION_ERROR_MS = 5000;
export const BROWSER_DICTATION_PREVIEW = "[Dictation preview — native STT not available in browser]";

export const [dictationError, setDictationError] = createSignal<string | null>(null);
let dictationTimer: ReturnType<typeof setTimeout> | null = null;

function clearDictationError(): void {
  if (dictationTimer) clearTimeout(dictationTimer);
  dictationTimer = null;
  setDictationError(null);
}

function failDictation(key: TranslationKey): void {
  setDictationState("error");
  setDictationError(translate(key));
  if (dictationTimer) clearTimeout(dictationTimer);
  dictationTimer = setTimeout(() => {
    dictationTimer = null;
    setDictationState("idle");
    setDictationError(null);
  }, DICTATION_ERROR_MS);
}

export async function startMicDictation(): Promise<void> {
  const state = dictationState();
  if (state === "recording" || state === "processing") return;
  const phase = turnPhase();
  if (phase !== "idle" && phase !== "error") {
    logVoiceEvent("startMicDictation ignored: hotkey turn in progress");
    return;
  }
  clearDictationError();
  setDictationState("recording");
  logVoiceEvent("mic dictation: start recording");
  if (!hasNativeShell()) return;
  try {
    await startMic(selectedInputDeviceId());
  } catch (e) {
    logVoiceEvent(`mic dictation: start_mic error: ${errorText(e)}`);
    failDictation("state.dictation.error.failed");
  }
}

function dictationFailureKey(message: string): TranslationKey {
  const m = message.toLowerCase();
  if (["no_speech", "whisper_no_speech", "empty", "no speech"].some((w) => m.includes(w))) return "state.dictation.error.no_speech";
  if (["network", "cloud", "fetch", "reach"].some((w) => m.includes(w))) return "state.dictation.error.unreachable";
  return "state.dictation.error.failed";
}

export async function stopMicDictation(draftKey: string, onText?: (text: string) => void): Promise<void> {
  if (dictationState() !== "recording") return;
  setDictationState("processing");
  logVoiceEvent("mic dictation: stop + STT");
  const native = hasNativeShell();
  if (native) await stopMic().catch(() => {});
  if (runtimeSttMode() !== "Local") {
    logVoiceEvent("mic dictation: cloud mode — dictation requires local STT (follow-up)");
    failDictation("state.dictation.error.cloud_mode");
    return;
  }
  let text: string;
  if (!native) {
    text = BROWSER_DICTATION_PREVIEW;
  } else {
    try {
      const language = sttLanguage();
      const result = await transcribeLocalOnly(language === "auto" ? null : language);
      const raw = typeof result === "object" && result !== null ? (result as Record<string, unknown>).text : undefined;
      text = typeof raw === "string" ? raw.trim() : "";
      logVoiceEvent(`mic dictation: STT ok length=${text.length}`);
    } catch (e) {
      const m = errorText(e);
      logVoiceEvent(`mic dictation: STT error: ${m}`);
      failDictation(dictationFailureKey(m));
      return;
    }
    if (text === "") {
      failDictation("state.dictation.error.no_speech");
      return;
    }
  }
  setComposerDraft(draftKey, text);
  setDictationState("idle");
  clearDictationError();
  onText?.(text);
}
