// The signed-in user's profile, wallet and subscription, each loaded from the
// backend into a status signal, and the wallet refresh after billed events.
import { createSignal } from "solid-js";
import { requestResult, type ApiResult } from "../../backend/api";
import { BILLING_PAGE_URL } from "../../config/buildSettings";
import { logVoiceEvent } from "../turn/turn.store";
import {
  readMe,
  readSubscriptionAnswer,
  readWalletAnswer,
  type AccountError,
  type LoadStatus,
  type MeData,
  type MeProfile,
  type Subscription,
  type Wallet,
} from "./account";

export { totalSparks } from "./account";

const DEFAULT_BILLING_URL = "https://kavomate.app/billing";

export const BILLING_URL: string = BILLING_PAGE_URL.trim() || DEFAULT_BILLING_URL;

const idle = { status: "idle" } as const;
const [me, setMe] = createSignal<LoadStatus<MeData>>(idle);
const [wallet, setWallet] = createSignal<LoadStatus<Wallet>>(idle);
const [subscription, setSubscription] = createSignal<LoadStatus<Subscription | null>>(idle);

export const meState = me;
export const walletState = wallet;
export const subscriptionState = subscription;

function errorOf(result: Extract<ApiResult<unknown>, { ok: false }>): AccountError {
  switch (result.kind) {
    case "unauthenticated":
    case "network_error":
    case "auth_expired":
    case "not_found":
      return { kind: result.kind };
    case "validation_failed":
      return { kind: "validation_failed", status: 400 };
    default:
      return { kind: "unknown", status: result.status ?? 0 };
  }
}

async function load<T>(path: string, parse: (body: unknown) => T | undefined, set: (s: LoadStatus<T>) => void): Promise<void> {
  set({ status: "loading" });
  try {
    const result = await requestResult<{ value: T }>(path, {
      parse: (body) => {
        const value = parse(body);
        return value === undefined ? undefined : { value };
      },
    });
    if (result.ok) set({ status: "ready", data: result.data.value, fetchedAt: Date.now() });
    else set({ status: "error", error: errorOf(result), fetchedAt: Date.now() });
  } catch {
    set({ status: "error", error: { kind: "network_error" }, fetchedAt: Date.now() });
  }
}

export function refreshMe(): Promise<void> {
  return load("/api/me", readMe, setMe);
}

export function refreshWallet(): Promise<void> {
  return load("/api/me/wallet", readWalletAnswer, setWallet);
}

export function refreshSubscription(): Promise<void> {
  return load("/api/me/subscription", readSubscriptionAnswer, setSubscription);
}

export interface MeProfilePatch {
  display_name?: string | null;
  language_preference?: string | null;
  marketing_consent?: boolean | null;
  country?: string | null;
}

export type UpdateMeResult = { ok: true; profile: MeProfile | null } | { ok: false; error: AccountError };

const PATCH_FIELDS = ["display_name", "language_preference", "marketing_consent", "country"] as const;

export async function updateMeProfile(patch: MeProfilePatch): Promise<UpdateMeResult> {
  const body: Record<string, unknown> = {};
  for (const field of PATCH_FIELDS) if (patch[field] !== undefined) body[field] = patch[field];
  if (Object.keys(body).length === 0) return { ok: false, error: { kind: "validation_failed", status: 400 } };
  let result: ApiResult<true>;
  try {
    result = await requestResult<true>("/api/me", { method: "PATCH", body, validation: true, parse: () => true });
  } catch {
    result = { ok: false, kind: "network_error" };
  }
  // The answer's body is ignored: a 2xx whose body is not JSON still counts.
  if (!result.ok && !(result.kind === "network_error" && result.status !== undefined && result.status < 300)) {
    return { ok: false, error: errorOf(result) };
  }
  const current = me();
  if (current.status !== "ready") return { ok: true, profile: null };
  const profile: MeProfile = { ...current.data.profile };
  if ("display_name" in body) profile.display_name = patch.display_name ?? null;
  if ("country" in body) profile.country = patch.country ?? null;
  if (patch.language_preference !== undefined) profile.language_preference = patch.language_preference;
  if (patch.marketing_consent !== undefined) profile.marketing_consent = patch.marketing_consent;
  setMe({ status: "ready", data: { profile, wallet: current.data.wallet }, fetchedAt: Date.now() });
  return { ok: true, profile };
}

export function clearMeState(): void {
  setMe(idle);
}

export function clearWalletState(): void {
  setWallet(idle);
  seenTurns.length = 0;
  lastUntypedAt = 0;
}

export function clearSubscriptionState(): void {
  setSubscription(idle);
}

export function clearAccountState(): void {
  clearMeState();
  clearWalletState();
  clearSubscriptionState();
}

// --- wallet refresh after billed events -----------------------------------------

export const WALLET_TURN_MEMORY = 50;
export const UNTYPED_REFRESH_THROTTLE_MS = 1500;

const seenTurns: string[] = [];
let lastUntypedAt = 0;

export interface WalletRefreshOptions {
  /** Default true; false refreshes without looking at or noting the time. */
  throttleUntyped?: boolean;
}

export function scheduleWalletRefresh(reason: string, turnId?: string | null, options: WalletRefreshOptions = {}): void {
  const w = wallet();
  if (!(w.status === "ready" || (w.status === "error" && w.error.kind === "network_error"))) return;
  if (turnId) {
    if (seenTurns.includes(turnId)) return;
    seenTurns.push(turnId);
    if (seenTurns.length > WALLET_TURN_MEMORY) seenTurns.shift();
  } else if (options.throttleUntyped !== false) {
    const now = Date.now();
    if (now - lastUntypedAt < UNTYPED_REFRESH_THROTTLE_MS) return;
    lastUntypedAt = now;
  }
  logVoiceEvent(`wallet refresh scheduled after ${reason}`);
  void refreshWallet().then(() => {
    if (wallet().status === "error") logVoiceEvent(`wallet refresh failed after ${reason}`);
  });
}
