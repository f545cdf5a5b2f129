// A read-only view of where this window's current answer stream started, for the app's
// benchmarks, installed as `window.__KAVO_PLAYBACK_PROBE__` only in builds that sign in
// with the test provider. Times are wall-clock ms (Date.now) of the page and its processor.
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { getTtsPlayer, type StreamTimes } from "../../features/playback/ttsPlayer";

declare global {
  interface Window {
    __KAVO_PLAYBACK_PROBE__?: () => StreamTimes;
  }
}

export function installPlaybackProbe(
  target: Window = window,
  provider: AuthProvider = AUTH_PROVIDER,
  player: () => { streamTimes(): StreamTimes } = getTtsPlayer,
): (() => void) | undefined {
  if (provider !== "test") return undefined;
  target.__KAVO_PLAYBACK_PROBE__ = () => player().streamTimes();
  return () => {
    delete target.__KAVO_PLAYBACK_PROBE__;
  };
}
