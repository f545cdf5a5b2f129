// The native microphone test: a capture that only reports levels, started and stopped by the page.
import { invoke } from "../bridge";

/** Opens the input for a test capture; rejects with the native error text (e.g. "test already running"). */
export async function startLocalMicTest(deviceId: string | null, strategy: string): Promise<void> {
  await invoke("start_local_mic_test", { deviceId, strategy });
}

export async function stopLocalMicTest(): Promise<void> {
  await invoke("stop_local_mic_test");
}
