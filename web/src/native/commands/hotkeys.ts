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

/** How far the hotkeys reach, as the native side tells it. */
export interface HotkeyStatus {
  working: boolean;
  reason: "no_display" | "hook_failed" | null;
  /** Why the keyboard hook did not start; empty when it runs. */
  detail: string;
  waylandSession: boolean;
  globalShortcuts: boolean;
  /** Keys reach the app only while an X11 window is in front. */
  x11WindowsOnly: boolean;
}

/** The status in a payload or answer; null when it is not one. */
export function readHotkeyStatus(value: unknown): HotkeyStatus | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.working !== "boolean") return null;
  const reason = v.reason === "no_display" || v.reason === "hook_failed" ? v.reason : null;
  return {
    working: v.working,
    reason: v.working ? null : (reason ?? "hook_failed"),
    detail: typeof v.detail === "string" ? v.detail : "",
    waylandSession: v.wayland_session === true,
    globalShortcuts: v.global_shortcuts === true,
    x11WindowsOnly: v.x11_windows_only === true,
  };
}

/** Asks the native side how far the hotkeys reach. */
export async function hotkeyGetStatus(): Promise<HotkeyStatus | null> {
  return readHotkeyStatus(await invoke("hotkey_get_status"));
}

/** Hears each change of the status (the desktop's global shortcuts became available). */
export function listenHotkeyStatus(handler: (status: HotkeyStatus) => void): Promise<Unlisten> {
  return listen("kavo://hotkey-status", (e) => {
    const status = readHotkeyStatus(e.payload);
    if (status) handler(status);
  });
}
