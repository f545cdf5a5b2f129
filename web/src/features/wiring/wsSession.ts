// Hands the backend WebSocket credentials of the signed-in user to the native
// WebSocket client, and answers its later requests for fresh ones.
import { createSignal } from "solid-js";
import { getApiBaseUrl, readKavoToken, type FetchLike } from "../../backend/api";
import { hasNativeShell, listen, type Unlisten } from "../../native/bridge";
import { clearWsSession, enterAuthenticatedWsMode as enterMode, setWsUrl } from "../../native/commands/backendSocket";

export interface WsCredentials {
  wsUrl: string;
  sessionId: string;
  expiresAtMs: number;
}

export type CredentialError = "unauthenticated" | "network_error" | "server_error";
export type WiringResult = "wired" | "auth-expired" | "failed";

export const DEFAULT_WS_EXPIRES_IN_S = 120;

export interface WiringLinks {
  /** The backend base URL; the build setting unless a test names another. */
  baseUrl(): string;
  fetch: FetchLike;
  readSessionId(): Promise<string | null>;
  writeSessionId(id: string): Promise<unknown>;
}

let links: WiringLinks = {
  baseUrl: () => getApiBaseUrl(),
  fetch: (input, init) => globalThis.fetch(input, init),
  readSessionId: async () => null,
  writeSessionId: async () => {},
};

export function linkWiring(next: Partial<WiringLinks>): void {
  links = { ...links, ...next };
}

const [expired, setExpired] = createSignal(false);
export const authExpired = expired;

export function clearAuthExpired(): void {
  setExpired(false);
}

/**
 * The backend base with its "http" scheme letters turned into "ws", without
 * trailing "/". The scheme is written in lower case: the native client takes
 * only "ws://" and "wss://".
 */
export function wsBaseOf(apiBase: string): string {
  return apiBase.replace(/^https?:/i, (s) => s.toLowerCase().replace("http", "ws")).replace(/\/+$/, "");
}

/**
 * The base followed by the path the backend answered. The joined text must
 * still name the base's scheme, host and port: an answer that would move the
 * socket elsewhere (a "@host" or ":port" prefix, say) is refused.
 */
export function joinWsUrl(base: string, wsPath: string): string | null {
  const joined = base + wsPath;
  let b: URL;
  let j: URL;
  try {
    b = new URL(base);
    j = new URL(joined);
  } catch {
    return null;
  }
  if (j.protocol !== b.protocol || j.hostname !== b.hostname || j.port !== b.port) return null;
  if (j.username !== "" || j.password !== "") return null;
  return joined;
}

type Attempt = { ok: true; body: unknown } | { ok: false; status: number } | { ok: false; status: "network" };

async function requestToken(token: string, previous: string | null): Promise<Attempt> {
  let res: Response;
  try {
    res = await links.fetch(`${links.baseUrl()}/api/session/ws-token`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify(previous !== null ? { session_id: previous } : {}),
    });
  } catch {
    return { ok: false, status: "network" };
  }
  if (!res.ok) return { ok: false, status: res.status };
  try {
    return { ok: true, body: await res.json() };
  } catch {
    return { ok: false, status: 500 };
  }
}

export async function fetchWsCredentials(previousSessionId: string | null): Promise<WsCredentials | CredentialError> {
  let previous = previousSessionId;
  for (let attempt = 1; attempt <= 2; attempt++) {
    const token = await readKavoToken();
    if (token === null) return "unauthenticated";
    // A token that could not be had is no expired sign-in: the next request asks again.
    if (token === "unavailable") return "network_error";
    const answer = await requestToken(token, previous);
    if (!answer.ok) {
      if (answer.status === "network") return "network_error";
      if (answer.status === 401) {
        if (attempt === 1) continue;
        return "unauthenticated";
      }
      if (answer.status === 400 && previous !== null) {
        previous = null;
        if (attempt === 1) continue;
      }
      return "server_error";
    }
    const body = answer.body as Record<string, unknown> | null;
    if (body === null || typeof body !== "object") return "server_error";
    const wsPath = body.ws_url;
    const sessionId = body.session_id;
    if (typeof wsPath !== "string" || typeof sessionId !== "string") return "server_error";
    const wsUrl = joinWsUrl(wsBaseOf(links.baseUrl()), wsPath);
    if (wsUrl === null) return "server_error";
    const expiresIn =
      typeof body.expires_in === "number" && Number.isFinite(body.expires_in) ? body.expires_in : DEFAULT_WS_EXPIRES_IN_S;
    return { wsUrl, sessionId, expiresAtMs: Date.now() + expiresIn * 1000 };
  }
  return "server_error";
}

let running: Promise<WiringResult> | null = null;

/** One wiring at a time: a call while one runs gets its result. */
export function wireSession(): Promise<WiringResult> {
  if (running) return running;
  running = runWiring().finally(() => {
    running = null;
  });
  return running;
}

async function runWiring(): Promise<WiringResult> {
  let previous: string | null = null;
  try {
    previous = await links.readSessionId();
  } catch {
    previous = null;
  }
  const creds = await fetchWsCredentials(previous);
  if (creds === "unauthenticated") {
    setExpired(true);
    await teardownSession();
    return "auth-expired";
  }
  if (typeof creds === "string") {
    console.error(
      `[wire-session] ws credentials fetch failed (${creds}) — authenticated WS URL not delivered; turns will fail until re-wired`,
    );
    return "failed";
  }
  try {
    await setWsUrl(creds.wsUrl, creds.sessionId, Math.max(0, Math.round(creds.expiresAtMs)));
  } catch (e) {
    console.error("[wire-session] set_ws_url invoke failed — authenticated WS URL not delivered:", e);
    return "failed";
  }
  setExpired(false);
  if (creds.sessionId !== previous) links.writeSessionId(creds.sessionId).catch(() => {});
  return "wired";
}

export async function enterAuthenticatedWsMode(): Promise<void> {
  try {
    await enterMode();
  } catch (e) {
    if (hasNativeShell()) {
      console.error(
        "[wire-session] enter_authenticated_ws_mode invoke failed — logged-in turns may hit the unbilled dev WS endpoint:",
        e,
      );
    }
  }
}

/** Waits between fetches of a credentials request that failed: short, as a backend blip is; longer after a while. */
export const CREDENTIAL_RETRY_MS = [250, 500] as const;
export const CREDENTIAL_RETRY_LATER_MS = 1000;
const CREDENTIAL_RETRY_SOON_FOR_MS = 5000;
/** How long after the native side last asked its request is still answered. */
export const CREDENTIAL_RETRY_WINDOW_MS = 45000;

let requestGeneration = 0;

/**
 * Answers a request for fresh credentials; a fetch that fails (the backend still down) is
 * tried again with a short back-off, so the native side gets them as soon as the backend is back.
 */
async function answerCredentialRequest(): Promise<void> {
  const generation = ++requestGeneration;
  const askedAt = Date.now();
  for (let attempt = 0; ; attempt++) {
    const result = await wireSession();
    if (result !== "failed" || generation !== requestGeneration) return;
    if (Date.now() - askedAt >= CREDENTIAL_RETRY_WINDOW_MS) return;
    const wait =
      Date.now() - askedAt < CREDENTIAL_RETRY_SOON_FOR_MS
        ? CREDENTIAL_RETRY_MS[Math.min(attempt, CREDENTIAL_RETRY_MS.length - 1)]
        : CREDENTIAL_RETRY_LATER_MS;
    await new Promise((resolve) => setTimeout(resolve, wait));
    if (generation !== requestGeneration) return;
  }
}

export async function listenForCredentialRequests(): Promise<Unlisten> {
  const unlisten = await listen("kavo://ws-credentials-needed", () => {
    void answerCredentialRequest();
  });
  return () => {
    requestGeneration++;
    unlisten();
  };
}

export async function teardownSession(): Promise<void> {
  try {
    await clearWsSession();
  } catch {
    // Nothing more to clear.
  }
}
