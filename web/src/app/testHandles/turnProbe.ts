// A read-only view of this window's voice turn for the app's end-to-end tests, installed
// as `window.__KAVO_TURN_PROBE__` only in builds that sign in with the test provider.
import { createEffect, createRoot, on } from "solid-js";
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { questionText, responseText, turnPhase, voiceEventLog } from "../../features/turn/turn.store";

export interface TurnProbeView {
  phase: string;
  /** Every phase the turn state took since the page started, oldest first (bounded). */
  phases: string[];
  question: string;
  answer: string;
  /** The voice event log since the page started, oldest first (bounded). */
  events: string[];
}

declare global {
  interface Window {
    __KAVO_TURN_PROBE__?: () => TurnProbeView;
  }
}

export const PROBE_KEEP = 200;

function keep(list: string[], item: string): void {
  list.push(item);
  if (list.length > PROBE_KEEP) list.splice(0, list.length - PROBE_KEEP);
}

/** Installs the probe when `provider` is the test one; answers its disposer, else undefined. */
export function installTurnProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  return createRoot((dispose) => {
    const phases: string[] = [];
    const events: string[] = [];
    createEffect(on(turnPhase, (phase) => keep(phases, phase)));
    let lastSeen: { ts: number; event: string } | undefined;
    createEffect(
      on(voiceEventLog, (log) => {
        // The log keeps its last few entries: take those after the last one seen.
        const from = lastSeen === undefined ? 0 : log.lastIndexOf(lastSeen) + 1;
        for (const entry of log.slice(from)) keep(events, entry.event);
        lastSeen = log[log.length - 1] ?? lastSeen;
      }),
    );
    target.__KAVO_TURN_PROBE__ = () => ({
      phase: turnPhase(),
      phases: [...phases],
      question: questionText(),
      answer: responseText(),
      events: [...events],
    });
    return () => {
      delete target.__KAVO_TURN_PROBE__;
      dispose();
    };
  });
}
