// The backend's access check of the closed alpha, and when to run it again.
import { createSignal } from "solid-js";
import { requestResult, type FetchLike } from "../../backend/api";

export type AlphaReason = "accepted" | "no_invite" | "invite_expired" | "invite_revoked";

export type AlphaStatus =
  | { status: "idle" }
  | { status: "loading" }
  | { status: "ready"; hasAccess: boolean; reason: AlphaReason }
  | { status: "error" };

const REASONS: readonly string[] = ["accepted", "no_invite", "invite_expired", "invite_revoked"];
export const ALPHA_RECHECK_MIN_MS = 30_000;
export const ALPHA_RECHECK_INTERVAL_MS = 60_000;

const [status, setStatus] = createSignal<AlphaStatus>({ status: "idle" });
export const alphaStatus = status;

let checkedUserId: string | null = null;
let checkedAt: number | null = null;
let inFlight: Promise<void> | undefined;
let generation = 0;
let fetchImpl: FetchLike | undefined;

/** The fetch the check uses (tests point it at a local backend). */
export function setAlphaStatusFetch(f: FetchLike | undefined): void {
  fetchImpl = f;
}

export function markAlphaStatusChecked(userId: string, at: number = Date.now()): void {
  checkedUserId = userId;
  checkedAt = at;
}

export function shouldCheckAlphaStatusNow(force: boolean, hasVerdictAlready: boolean, userId: string, nowMs: number = Date.now()): boolean {
  if (force || !hasVerdictAlready || checkedAt === null || checkedUserId !== userId) return true;
  return nowMs - checkedAt >= ALPHA_RECHECK_MIN_MS;
}

export function resetAlphaStatusForSignOut(): void {
  generation++;
  setStatus({ status: "idle" });
  checkedUserId = null;
  checkedAt = null;
  inFlight = undefined;
}

function readVerdict(body: unknown): { hasAccess: boolean; reason: AlphaReason } | undefined {
  if (typeof body !== "object" || body === null || Array.isArray(body)) return undefined;
  const b = body as Record<string, unknown>;
  if (typeof b.has_access !== "boolean") return undefined;
  const reason = typeof b.reason === "string" && REASONS.includes(b.reason) ? (b.reason as AlphaReason) : b.has_access ? "accepted" : "no_invite";
  return { hasAccess: b.has_access, reason };
}

async function check(userId: string): Promise<void> {
  const mine = generation;
  markAlphaStatusChecked(userId);
  const before = status();
  if (before.status !== "ready") setStatus({ status: "loading" });
  const answer = await requestResult("/api/me/alpha-status", { parse: readVerdict, fetchImpl });
  if (mine !== generation) return;
  if (answer.ok) {
    setStatus({ status: "ready", ...answer.data });
  } else if (status().status === "ready") {
    console.warn("[alpha-status] background recheck failed — keeping last verdict");
  } else {
    setStatus({ status: "error" });
  }
}

/** Checks the user's access; a check in flight is shared. None for no user. */
export function refreshAlphaStatus(user: { id: string } | null | undefined): Promise<void> {
  if (!user) {
    setStatus({ status: "idle" });
    return Promise.resolve();
  }
  if (inFlight) return inFlight;
  const run = check(user.id).finally(() => {
    if (inFlight === run) inFlight = undefined;
  });
  inFlight = run;
  return run;
}

/** The hub is blocked behind a screen that is decided: sign-in, denied or error. */
export function accessGateBlocks(isLoaded: boolean, hasUser: boolean, alpha: AlphaStatus): boolean {
  return isLoaded && (!hasUser || alpha.status === "error" || (alpha.status === "ready" && !alpha.hasAccess));
}

export function checkAccessGate(isLoaded: boolean, hasUser: boolean, alpha: AlphaStatus, markGateDecided: () => void): boolean {
  const blocks = accessGateBlocks(isLoaded, hasUser, alpha);
  if (blocks) markGateDecided();
  return blocks;
}
