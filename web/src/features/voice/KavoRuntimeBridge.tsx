import { onCleanup, onMount, type JSX } from "solid-js";
import { hasNativeShell, listen, type Unlisten } from "../../native/bridge";
import { startPreRoll } from "../../native/commands/voiceCapture";
import { logVoiceEvent, setLastError, setTurnPhase } from "../turn/turn.store";
import { loadAudioDevices, registerAudioListeners } from "../audio/audioDevices.store";
import { installHotkeyHandlers } from "./controller";
import { loadRuntimeSettings } from "./speechMode";
import {
  attachAudioUnlockListeners,
  initAudioContext,
  sendStartupSettingsPatch,
  startTtsStopListener,
  startWsListener,
} from "./protocol";

// The window's own runtime (frame listener, audio, diagnostics, settings) starts once.
let windowStarted: Promise<void> | null = null;

/** How long the hub waits before it asks again for a pre-roll that could not start. */
export const PRE_ROLL_RETRY_MS = 1000;

export interface RuntimeBridgeLinks {
  /** Listeners and loads of the neighbouring stores, run once per window. */
  onStart(playAudio: boolean): void;
}

let links: RuntimeBridgeLinks = { onStart: () => {} };

export function linkRuntimeBridge(next: Partial<RuntimeBridgeLinks>): void {
  links = { ...links, ...next };
}

/** For tests: a window whose runtime has not started. */
export function resetRuntimeBridge(): void {
  windowStarted = null;
}

async function startWindowRuntime(playAudio: boolean): Promise<void> {
  try {
    links.onStart(playAudio);
  } catch {
    // The neighbours start on their own later.
  }
  await startWsListener({ playAudio }).catch(() => {});
  if (playAudio) {
    initAudioContext();
    attachAudioUnlockListeners();
    startTtsStopListener();
  }
  await registerAudioListeners().catch(() => {});
  void loadRuntimeSettings();
  void loadAudioDevices();
  void sendStartupSettingsPatch();
}

/**
 * Renders nothing. The window's runtime starts with the first mount; the short-tap listener
 * and, in the hub, the hotkey handlers live as long as each mount, so a hub mounted again
 * after a sign-in hears the hotkeys again.
 */
export function KavoRuntimeBridge(props: { hotkeyOwner?: boolean; audioOwner?: boolean }): JSX.Element {
  const stops: Array<() => void> = [];
  let removed = false;
  const keep = (stop: Unlisten) => (removed ? stop() : stops.push(stop));
  // A pre-roll that could not start (no microphone yet) is asked for again until it runs;
  // once it runs the native side follows its device by itself.
  let retry: ReturnType<typeof setTimeout> | null = null;
  const startPreRollUntilItRuns = (): Promise<void> => startPreRoll(null).catch(retryPreRoll);
  const retryPreRoll = (): void => {
    if (removed || retry !== null) return;
    retry = setTimeout(() => {
      retry = null;
      if (!removed) void startPreRollUntilItRuns();
    }, PRE_ROLL_RETRY_MS);
  };

  onMount(() => {
    if (!hasNativeShell()) return;
    const hotkeys = props.hotkeyOwner === true;
    windowStarted ??= startWindowRuntime(props.audioOwner !== false);
    const started = windowStarted;
    void (async () => {
      await started;
      if (removed) return;
      listen("kavo://no-audio-short-tap", () => {
        logVoiceEvent("no_audio_short_tap - held too briefly");
        setTurnPhase("idle");
      }).then(keep, () => {});
      if (!hotkeys) return;
      try {
        keep(await listen("kavo://pre-roll-error", retryPreRoll));
      } catch {
        // Without the event the pre-roll is asked for once.
      }
      if (removed) return;
      await startPreRollUntilItRuns();
      if (removed) return;
      try {
        keep(await installHotkeyHandlers());
      } catch (e) {
        setLastError(e instanceof Error ? e.message : String(e));
      }
    })();
  });

  onCleanup(() => {
    removed = true;
    if (retry !== null) clearTimeout(retry);
    retry = null;
    for (const s of stops.splice(0)) s();
  });
  return null;
}
