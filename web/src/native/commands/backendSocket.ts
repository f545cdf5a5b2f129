// The native side's backend WebSocket: control frames out, credentials in, and
// the native tool runner the backend may ask for.
import { invoke } from "../bridge";

/** Sends one control frame text unchanged; rejects with the native error text. */
export async function sendWsControl(json: string): Promise<void> {
  await invoke("send_ws_control", { json });
}

/** Runs a backend-requested tool natively; true only when the shell answered exactly true. */
export async function dispatchTool(action: string, params: Record<string, unknown>, requestId: string): Promise<boolean> {
  return (await invoke("dispatch_tool", { action, params, requestId })) === true;
}

/** The local settings record, as the shell answers it. */
export function localConfigGet(): Promise<unknown> {
  return invoke("local_config_get");
}

export async function enterAuthenticatedWsMode(): Promise<void> {
  await invoke("enter_authenticated_ws_mode");
}

export async function setWsUrl(url: string, sessionId: string, expiresAtMs: number): Promise<void> {
  await invoke("set_ws_url", { url, sessionId, expiresAtMs });
}

export async function clearWsSession(): Promise<void> {
  await invoke("clear_ws_session");
}
