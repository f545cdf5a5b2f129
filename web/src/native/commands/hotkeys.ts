// The native hotkey hook: bindings, capture mode and captured combinations.
import { invoke, listen, type Unlisten } from "../bridge";

export { hotkeyApplyBindings, type HotkeyBindings } from "./voiceCapture";

/** Arms (true) or ends (false) the hook's capture mode. */
export async function hotkeySetCapturing(capturing: boolean): Promise<void> {
  await invoke("hotkey_set_capturing", { capturing });
}

/** Hears each combination the hook captures; payloads without a combination text are dropped. */
export function listenHotkeyCapture(handler: (combo: string) => void): Promise<Unlisten> {
  return listen("kavo://hotkey-capture", (e) => {
    const p = e.payload;
    const combo = typeof p === "object" && p !== null ? (p as Record<string, unknown>).combo : undefined;
    if (typeof combo === "string") handler(combo);
  });
}
