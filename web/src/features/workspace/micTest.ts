// The microphone test of the audio panel and the level bar's look.
import { errorText } from "../../native/bridge";
import { startLocalMicTest, stopLocalMicTest } from "../../native/commands/micTest";
import {
  micTestState,
  micTestStrategy,
  selectedInputDeviceId,
  setAudioLevelPeak,
  setAudioLevelRms,
  setMicTestState,
  setVoiceDetected,
} from "../audio/audioDevices.store";
import { setLastError } from "../turn/turn.store";

export interface MicTestCommands {
  start(deviceId: string | null, strategy: string): Promise<void>;
  stop(): Promise<void>;
}

const nativeCommands: MicTestCommands = { start: startLocalMicTest, stop: stopLocalMicTest };

export async function startMicTest(commands: MicTestCommands = nativeCommands): Promise<void> {
  setAudioLevelRms(0);
  setAudioLevelPeak(0);
  setVoiceDetected(false);
  setMicTestState("recording");
  setLastError(null);
  try {
    await commands.start(selectedInputDeviceId(), micTestStrategy);
  } catch (e) {
    setMicTestState("idle");
    setLastError(errorText(e));
  }
}

export async function stopMicTest(commands: MicTestCommands = nativeCommands): Promise<void> {
  setMicTestState("stopping");
  try {
    await commands.stop();
  } catch {
    // The state goes back to idle all the same.
  } finally {
    setMicTestState("idle");
  }
}

/** The panel went away: a running test is stopped. */
export function stopMicTestOnLeave(commands: MicTestCommands = nativeCommands): void {
  const state = micTestState();
  if (state !== "recording" && state !== "stopping") return;
  void commands.stop().catch(() => {});
  setMicTestState("idle");
}

export type LevelTone = "normal" | "amber" | "red";

export function levelBar(peak: number): { percent: number; tone: LevelTone } {
  const p = Number.isFinite(peak) ? peak : 0;
  return { percent: Math.round(p * 100), tone: p > 0.7 ? "red" : p > 0.35 ? "amber" : "normal" };
}

export function levelReadout(peak: number, rms: number): string {
  return `peak: ${peak.toFixed(2)} / rms: ${rms.toFixed(2)}`;
}

export type ToneState = "idle" | "running" | "ok" | "warning" | "error";

export function toneButtonLabel(state: ToneState): string {
  switch (state) {
    case "running":
      return "Playing...";
    case "ok":
    case "warning":
      return "Tone played";
    case "error":
      return "Tone failed";
    default:
      return "Play test tone";
  }
}

/** The first error the panel shows, of the audio, backend and turn errors. */
export function panelErrorLine(...texts: Array<string | null | undefined>): string | null {
  return texts.find((t) => typeof t === "string" && t !== "") ?? null;
}
