// Microphone, pre-roll and local transcription commands of the native pipeline.
import { invoke } from "../bridge";

export async function startPreRoll(deviceId: string | null): Promise<void> {
  await invoke("start_pre_roll", { deviceId });
}

/** Copies the pre-roll at a press; `pressTs` (Unix ms) is when the key went down. */
export async function snapshotPreRollOnPress(pressTs: number | null = null): Promise<void> {
  await invoke("snapshot_pre_roll_on_press", pressTs === null ? {} : { pressTs });
}

/** Opens the microphone; the default input when no device is named. */
export async function startMic(deviceId: string | null): Promise<void> {
  await invoke("start_mic", deviceId === null ? {} : { deviceId });
}

export async function stopMic(): Promise<void> {
  await invoke("stop_mic");
}

export async function resetLocalSttCancel(): Promise<void> {
  await invoke("reset_local_stt_cancel");
}

export async function cancelLocalStt(): Promise<void> {
  await invoke("cancel_local_stt");
}

export interface LocalCommitArgs {
  language?: string;
  pressId: string | null;
  hotkeyPressTs: number | null;
  hotkeyReleaseTs: number | null;
  clientStartTs: number | null;
  pendingAskRequestId: string | null;
  pendingAskHost: string | null;
}

export function commitLocalStt(args: LocalCommitArgs): Promise<unknown> {
  return invoke("commit_local_stt", { ...args });
}

export interface HotkeyBindings {
  ask_combo: string;
  stop_combo: string;
  cycle_combo: string;
}

export async function hotkeyApplyBindings(bindings: HotkeyBindings): Promise<void> {
  await invoke("hotkey_apply_bindings", { bindings: { ...bindings } });
}
