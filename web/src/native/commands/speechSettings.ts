// Speech-to-text settings and the local model of the native side.
import { invoke } from "../bridge";

export function sttGetMode(): Promise<unknown> {
  return invoke("stt_get_mode");
}

export async function sttSetMode(mode: "cloud" | "local"): Promise<void> {
  await invoke("stt_set_mode", { mode });
}

export function sttGetLanguage(): Promise<unknown> {
  return invoke("stt_get_language");
}

export async function whisperHasModel(): Promise<boolean> {
  return (await invoke("whisper_has_model")) === true;
}

export function whisperGetModelConfig(): Promise<unknown> {
  return invoke("whisper_get_model_config");
}

export function whisperRecommendModel(): Promise<unknown> {
  return invoke("whisper_recommend_model");
}

export async function whisperLoadModel(modelId: unknown): Promise<void> {
  await invoke("whisper_load_model", { modelId });
}

export function transcribeLocalOnly(language: string | null): Promise<unknown> {
  return invoke("transcribe_local_only", { language });
}
