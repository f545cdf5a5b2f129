// The account records as the backend sends them, read strictly: a reader answers
// undefined when the shape is wrong.

export type AccountErrorKind = "unauthenticated" | "network_error" | "auth_expired" | "not_found" | "unknown";

export type AccountError =
  | { kind: Exclude<AccountErrorKind, "unknown"> }
  | { kind: "unknown"; status: number }
  | { kind: "validation_failed"; status: 400 };

export type LoadStatus<T> =
  | { status: "idle" }
  | { status: "loading" }
  | { status: "ready"; data: T; fetchedAt: number }
  | { status: "error"; error: AccountError; fetchedAt: number };

export interface MeProfile {
  id: string;
  email: string | null;
  display_name: string | null;
  avatar_url: string | null;
  plan_id: string | null;
  subscription_status: string | null;
  country: string | null;
  language_preference: string | null;
  marketing_consent: boolean | null;
  created_at: string;
}

export interface Wallet {
  plan_balance: number;
  pack_balance: number;
  free_daily_balance: number;
  plan_balance_resets_at: string | null;
  free_daily_resets_at: string | null;
  pack_expires_at: string | null;
  updated_at: string | null;
  wallet_not_initialized?: true;
}

export interface Subscription {
  plan_id: string;
  status: string;
  billing_interval: "month" | "year";
  current_period_end: string;
  cancel_at_period_end: boolean;
}

export interface MeData {
  profile: MeProfile;
  wallet: Wallet;
}

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** A number, or a numeric text; anything else is 0. */
export function balanceOf(v: unknown): number {
  if (typeof v === "number") return Number.isFinite(v) ? v : 0;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}

export function readProfile(v: unknown): MeProfile | undefined {
  if (!isObject(v) || typeof v.id !== "string") return undefined;
  return {
    id: v.id,
    email: textOrNull(v.email),
    display_name: textOrNull(v.display_name),
    avatar_url: textOrNull(v.avatar_url),
    plan_id: textOrNull(v.plan_id),
    subscription_status: textOrNull(v.subscription_status),
    country: textOrNull(v.country),
    language_preference: textOrNull(v.language_preference),
    marketing_consent: typeof v.marketing_consent === "boolean" ? v.marketing_consent : null,
    created_at: typeof v.created_at === "string" ? v.created_at : "",
  };
}

export function readWallet(v: Obj): Wallet {
  const wallet: Wallet = {
    plan_balance: balanceOf(v.plan_balance),
    pack_balance: balanceOf(v.pack_balance),
    free_daily_balance: balanceOf(v.free_daily_balance),
    plan_balance_resets_at: textOrNull(v.plan_balance_resets_at),
    free_daily_resets_at: textOrNull(v.free_daily_resets_at),
    pack_expires_at: textOrNull(v.pack_expires_at),
    updated_at: textOrNull(v.updated_at),
  };
  if (v.wallet_not_initialized === true) wallet.wallet_not_initialized = true;
  return wallet;
}

export function totalSparks(wallet: Wallet): number {
  return wallet.plan_balance + wallet.pack_balance + wallet.free_daily_balance;
}

/** GET /api/me: {profile, wallet}. */
export function readMe(body: unknown): MeData | undefined {
  if (!isObject(body) || !isObject(body.profile) || !isObject(body.wallet)) return undefined;
  const profile = readProfile(body.profile);
  if (!profile) return undefined;
  return { profile, wallet: { ...readWallet(body.wallet), pack_expires_at: null, updated_at: null } };
}

/** GET /api/me/wallet: {wallet}, or the record at the top level when the wallet does not exist yet. */
export function readWalletAnswer(body: unknown): Wallet | undefined {
  if (!isObject(body)) return undefined;
  if (isObject(body.wallet)) return readWallet(body.wallet);
  if (body.wallet_not_initialized === true) return { ...readWallet(body), wallet_not_initialized: true };
  return undefined;
}

/** GET /api/me/subscription: {subscription: null or a complete record}; null for none. */
export function readSubscriptionAnswer(body: unknown): Subscription | null | undefined {
  if (!isObject(body) || !("subscription" in body)) return undefined;
  const s = body.subscription;
  if (s === null) return null;
  if (!isObject(s)) return undefined;
  if (typeof s.plan_id !== "string" || typeof s.status !== "string") return undefined;
  if (s.billing_interval !== "month" && s.billing_interval !== "year") return undefined;
  if (typeof s.current_period_end !== "string" || Number.isNaN(Date.parse(s.current_period_end))) return undefined;
  if (typeof s.cancel_at_period_end !== "boolean") return undefined;
  return {
    plan_id: s.plan_id,
    status: s.status,
    billing_interval: s.billing_interval,
    current_period_end: s.current_period_end,
    cancel_at_period_end: s.cancel_at_period_end,
  };
}

export const ALIAS_MAX_LENGTH = 80;

/** Runs of control characters and line or paragraph separators become one space; 1 to 80 characters or null. */
export function cleanAlias(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const t = value.replace(/[\p{Cc}\u2028\u2029]+/gu, " ").trim();
  return t.length >= 1 && t.length <= ALIAS_MAX_LENGTH ? t : null;
}
