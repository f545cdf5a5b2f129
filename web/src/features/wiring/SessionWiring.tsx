import { createEffect, onCleanup, onMount, type JSX } from "solid-js";
import type { Unlisten } from "../../native/bridge";
import { currentWsPrimeGeneration, primeWsSession, resetWsSessionPrime } from "../voice/protocol";
import {
  authExpired,
  clearAuthExpired,
  enterAuthenticatedWsMode,
  listenForCredentialRequests,
  wireSession,
} from "./wsSession";

/** No visible output: wires the backend session while the signed-in hub stands. */
export function SessionWiring(props: { signOut: () => unknown }): JSX.Element {
  let stop: Unlisten | undefined;
  let ended = false;

  onMount(() => {
    const generation = currentWsPrimeGeneration();
    void (async () => {
      await enterAuthenticatedWsMode();
      if ((await wireSession()) === "wired") await primeWsSession(generation);
    })();
    listenForCredentialRequests().then(
      (s) => {
        if (ended) s();
        else stop = s;
      },
      () => {},
    );
  });

  createEffect(() => {
    if (!authExpired()) return;
    clearAuthExpired();
    void props.signOut();
  });

  onCleanup(() => {
    ended = true;
    stop?.();
    resetWsSessionPrime();
  });

  return null;
}
