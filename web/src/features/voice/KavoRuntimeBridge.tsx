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

let started = false;

export interface RuntimeBridgeLinks {
  /** Listeners and loads of the neighbouring stores, run once per window. */
  onStart(playAudio: boolean): void;
}

let links: RuntimeBridgeLinks = { onStart: () => {} };

export function linkRuntimeBridge(next: Partial<RuntimeBridgeLinks>): void {
  links = { ...links, ...next };
}

/** Renders nothing: starts the voice runtime of this window once. */
export function KavoRuntimeBridge(props: { hotkeyOwner?: boolean; audioOwner?: boolean }): JSX.Element {
  const stops: Array<() => void> = [];
  let removed = false;
  const keep = (stop: Unlisten) => (removed ? stop() : stops.push(stop));

  onMount(() => {
    if (started || !hasNativeShell()) return;
    started = true;
    const playAudio = props.audioOwner !== false;
    const hotkeys = props.hotkeyOwner === true;
    void (async () => {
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
      listen("kavo://no-audio-short-tap", () => {
        logVoiceEvent("no_audio_short_tap - held too briefly");
        setTurnPhase("idle");
      }).then(keep, () => {});
      if (!hotkeys) return;
      await startPreRoll(null).catch(() => {});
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
