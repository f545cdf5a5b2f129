// The desktop sign-in handshake: a one-time state opens the web login page in
// the system browser, and only the deep link back that carries the same state
// hands its ticket to the sign-in.
import { WEB_LOGIN_URL } from "../../config/buildSettings";
import { diagLog } from "../../native/commands/diag";
import { getCurrent, onDeepLink } from "../../native/deepLink";
import { openUrl } from "../../native/opener";
import { signInWithTicket } from "./auth.store";
import { authVault } from "./authVault";

export type AuthDeepLinkResult = "signed-in" | "ticket-failed" | "verification-failed" | "already-used" | "ignored";

export const PENDING_AUTH_TTL_MS = 900_000;
export const LAST_USED_TTL_MS = 300_000;

export interface AuthCallback {
  ticket: string;
  state: string;
}

export function parseAuthCallback(url: string, scheme = "kavomate"): AuthCallback | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== `${scheme}:` || parsed.host !== "auth" || parsed.pathname !== "/callback") return null;
  const ticket = parsed.searchParams.get("ticket");
  const state = parsed.searchParams.get("state");
  if (!ticket || !state) return null;
  return { ticket, state };
}

export function randomStateHex(byteLength = 32): string {
  if (!Number.isInteger(byteLength) || byteLength <= 0) throw new Error("byteLength must be a positive integer");
  const bytes = new Uint8Array(byteLength);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** Equal texts, compared over their whole length whatever differs first. */
export function constantTimeEquals(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

/** The callback's ticket when the link is a callback carrying the expected state. */
export function verifyAuthCallback(url: string, expectedState: string, scheme = "kavomate"): string | null {
  const callback = parseAuthCallback(url, scheme);
  if (!callback) return null;
  return constantTimeEquals(callback.state, expectedState) ? callback.ticket : null;
}

// --- what the handshake needs from the shell beyond its components ---------

export function authDiag(line: string): void {
  console.log(`[kavo-diag] ${line}`);
  try {
    void Promise.resolve(diagLog(line)).catch(() => {});
  } catch {
    // A lost diagnostic line is not an error.
  }
}

// --- pending and last used states ------------------------------------------

interface PendingState {
  state: string;
  startedAt: number;
}

let pending: PendingState | null = null;
let pendingTimer: ReturnType<typeof setTimeout> | undefined;
let lastUsed: { state: string; at: number } | null = null;
const inFlight = new Map<string, Promise<AuthDeepLinkResult>>();

/** Forgets every login in progress, as a new page does (tests). */
export function resetHandshake(): void {
  if (pendingTimer !== undefined) clearTimeout(pendingTimer);
  pendingTimer = undefined;
  pending = null;
  lastUsed = null;
  inFlight.clear();
}

// The vault record keeps the start time with the state, so that a state found
// after a restart still expires 15 minutes after its login began.
function encodePending(p: PendingState): string {
  return JSON.stringify({ state: p.state, started_at: p.startedAt });
}

function decodePending(text: string | null): PendingState | null {
  if (!text) return null;
  try {
    const v = JSON.parse(text) as Record<string, unknown>;
    if (typeof v?.state !== "string" || v.state === "" || typeof v.started_at !== "number") return null;
    return { state: v.state, startedAt: v.started_at };
  } catch {
    return null;
  }
}

const expired = (p: PendingState, now: number) => now - p.startedAt >= PENDING_AUTH_TTL_MS;

export function cancelPendingAuth(): void {
  pending = null;
  if (pendingTimer !== undefined) clearTimeout(pendingTimer);
  pendingTimer = undefined;
  void authVault.clearPendingAuthState().catch(() => {});
}

/** The web login page of a state; the base's trailing "/" dropped. */
export function loginPageUrl(base: string, state: string): string {
  return `${base.trim().replace(/\/+$/, "")}/desktop-login?state=${state}`;
}

export async function startBrowserLogin(base: string = WEB_LOGIN_URL): Promise<void> {
  cancelPendingAuth();
  const state = randomStateHex();
  const started: PendingState = { state, startedAt: Date.now() };
  pending = started;
  pendingTimer = setTimeout(() => {
    if (pending === started) cancelPendingAuth();
  }, PENDING_AUTH_TTL_MS);
  authVault.setPendingAuthState(encodePending(started)).catch(() => {
    console.warn("[browser-login] could not store the sign-in state; continuing with the in-memory copy");
  });
  try {
    await openUrl(loginPageUrl(base, state));
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    throw new Error(text.split(state).join("<state>"));
  }
}

async function expectedState(): Promise<string | null> {
  const now = Date.now();
  if (pending && !expired(pending, now)) return pending.state;
  const stored = decodePending(await authVault.getPendingAuthState());
  // A new login may have begun while the vault answered.
  if (pending && !expired(pending, Date.now())) return pending.state;
  if (!stored || expired(stored, Date.now())) return null;
  // Already taken by another callback while the vault answered.
  if (lastUsed && constantTimeEquals(lastUsed.state, stored.state)) return null;
  return stored.state;
}

async function verifyCallback(url: string): Promise<AuthDeepLinkResult> {
  let expected = await expectedState();
  // Another callback may have taken this state while this one waited.
  if (expected !== null && lastUsed && constantTimeEquals(lastUsed.state, expected)) expected = null;
  if (expected === null) {
    if (lastUsed && Date.now() - lastUsed.at > LAST_USED_TTL_MS) lastUsed = null;
    const callback = parseAuthCallback(url);
    if (lastUsed && callback && constantTimeEquals(callback.state, lastUsed.state)) return "already-used";
    return "ignored";
  }
  const ticket = verifyAuthCallback(url, expected);
  if (ticket === null) return "verification-failed";
  cancelPendingAuth();
  lastUsed = { state: expected, at: Date.now() };
  return (await signInWithTicket(ticket)) ? "signed-in" : "ticket-failed";
}

// The shell may hand the same link over as typed and as normalised.
function linkKey(url: string): string {
  try {
    return new URL(url).href;
  } catch {
    return url;
  }
}

/** The result of one delivered link; the same link delivered twice at once is verified once. */
export function handleAuthDeepLink(url: string): Promise<AuthDeepLinkResult> {
  const key = linkKey(url);
  let running = inFlight.get(key);
  if (!running) {
    const run = verifyCallback(url)
      .catch((): AuthDeepLinkResult => "verification-failed")
      .finally(() => {
        if (inFlight.get(key) === run) inFlight.delete(key);
      });
    inFlight.set(key, run);
    running = run;
  }
  return running.then((result) => {
    authDiag(`auth-deeplink result=${result}`);
    return result;
  });
}

/** The links the program was started with: the first result that is not "ignored". */
export async function checkLaunchDeepLinks(): Promise<AuthDeepLinkResult | undefined> {
  let urls: string[] | null;
  try {
    urls = await getCurrent();
  } catch {
    return undefined;
  }
  if (!urls || urls.length === 0) return undefined;
  let first: AuthDeepLinkResult | undefined;
  let sawCallback = false;
  for (const url of urls) {
    if (parseAuthCallback(url)) sawCallback = true;
    const result = await handleAuthDeepLink(url);
    if (result !== "ignored" && first === undefined) first = result;
  }
  if (first !== undefined) return first;
  return sawCallback ? "ignored" : undefined;
}

/** Hears the deep links of the running program; answers the function that stops listening. */
export function listenAuthDeepLinks(callback: (result: AuthDeepLinkResult) => void): () => void {
  let stopped = false;
  let stop: (() => void) | undefined;
  onDeepLink((url) => {
    if (stopped) return;
    void handleAuthDeepLink(url).then((result) => {
      if (!stopped) callback(result);
    });
  })
    .then((unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    })
    .catch(() => {});
  return () => {
    stopped = true;
    stop?.();
  };
}
