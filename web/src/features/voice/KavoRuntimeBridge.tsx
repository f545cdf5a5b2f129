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
      await startPreRoll(null).catch(() => {});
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
    for (const s of stops.splice(0)) s();
  });
  return null;
}
