import { createSignal } from "solid-js";

const [decided, setDecided] = createSignal(false);

/** True once the hub has something stable to show behind the splash; never reset. */
export const gateDecided = decided;

export function markGateDecided(): void {
  setDecided(true);
}
