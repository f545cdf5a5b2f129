// Promo codes: the code rule, the redeem request, the strict reading of its
// answer and the texts of its failures.
import { getApiBaseUrl, getKavoToken, type FetchLike } from "../../backend/api";
import type { TranslationKey } from "../../i18n/en";

const CODE_RULE = /^[A-Z0-9_-]{4,32}$/;

export function normalisePromoCode(code: string): string {
  return code.trim().toUpperCase();
}

export function isValidPromoCode(value: unknown): boolean {
  return typeof value === "string" && CODE_RULE.test(normalisePromoCode(value));
}

export type PromoBucket = "free" | "plan" | "pack";

export type PromoSuccess =
  | {
      reason: "redeemed";
      redemption_id: string;
      bucket: PromoBucket;
      amount_credited: number;
      new_balance: { free_daily_balance: number; plan_balance: number; pack_balance: number };
    }
  | { reason: "already_redeemed"; redemption_id: string };

export type PromoError =
  | {
      kind:
        | "invalid_code"
        | "code_invalid"
        | "code_exhausted"
        | "wallet_not_initialized"
        | "user_not_found"
        | "unauthenticated"
        | "auth_expired"
        | "network_error";
    }
  | { kind: "unknown"; status: number };

export type PromoResult = { ok: true; value: PromoSuccess } | { ok: false; error: PromoError };

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

function balance(v: unknown): number | undefined {
  if (typeof v === "number") return Number.isFinite(v) ? v : undefined;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

export function readPromoAnswer(body: unknown): PromoSuccess | undefined {
  if (!isObject(body)) return undefined;
  if (body.ok === true) {
    if (typeof body.redemption_id !== "string") return undefined;
    if (body.bucket !== "free" && body.bucket !== "plan" && body.bucket !== "pack") return undefined;
    const amount = body.amount_credited;
    if (typeof amount !== "number" || !Number.isFinite(amount) || amount <= 0) return undefined;
    if (!isObject(body.new_balance)) return undefined;
    const free = balance(body.new_balance.free_daily_balance);
    const plan = balance(body.new_balance.plan_balance);
    const pack = balance(body.new_balance.pack_balance);
    if (free === undefined || plan === undefined || pack === undefined) return undefined;
    return {
      reason: "redeemed",
      redemption_id: body.redemption_id,
      bucket: body.bucket,
      amount_credited: amount,
      new_balance: { free_daily_balance: free, plan_balance: plan, pack_balance: pack },
    };
  }
  if (body.ok === false && body.reason === "already_redeemed" && typeof body.redemption_id === "string") {
    return { reason: "already_redeemed", redemption_id: body.redemption_id };
  }
  return undefined;
}

function promoErrorOf(status: number, body: unknown): PromoError {
  if (status === 400) return { kind: "invalid_code" };
  if (status === 401) return { kind: "auth_expired" };
  if (isObject(body)) {
    if (status === 404 && body.reason === "code_invalid") return { kind: "code_invalid" };
    if (status === 404 && body.error === "not_found") return { kind: "user_not_found" };
    if (status === 409 && body.reason === "code_exhausted") return { kind: "code_exhausted" };
    if (status === 409 && body.reason === "wallet_not_initialized") return { kind: "wallet_not_initialized" };
  }
  return { kind: "unknown", status };
}

export interface PromoDeps {
  fetchImpl?: FetchLike;
  token?: () => Promise<string | null>;
  baseUrl?: () => string;
}

export async function redeemPromoCode(code: string, deps: PromoDeps = {}): Promise<PromoResult> {
  if (!isValidPromoCode(code)) return { ok: false, error: { kind: "invalid_code" } };
  let token: string | null;
  try {
    token = await (deps.token ?? getKavoToken)();
  } catch {
    token = null;
  }
  if (!token) return { ok: false, error: { kind: "unauthenticated" } };
  let response: Response;
  let text: string;
  try {
    response = await (deps.fetchImpl ?? globalThis.fetch)((deps.baseUrl ?? getApiBaseUrl)() + "/api/me/promo/redeem", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, Accept: "application/json", "Content-Type": "application/json" },
      body: JSON.stringify({ code: normalisePromoCode(code) }),
    });
    text = await response.text();
  } catch {
    return { ok: false, error: { kind: "network_error" } };
  }
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    return { ok: false, error: { kind: "network_error" } };
  }
  if (response.status >= 200 && response.status <= 299) {
    const value = readPromoAnswer(body);
    return value ? { ok: true, value } : { ok: false, error: { kind: "unknown", status: response.status } };
  }
  return { ok: false, error: promoErrorOf(response.status, body) };
}

export function promoErrorKey(error: PromoError): TranslationKey {
  switch (error.kind) {
    case "invalid_code":
      return "hub.promo.error.invalid_code";
    case "code_invalid":
      return "hub.promo.error.code_invalid";
    case "code_exhausted":
      return "hub.promo.error.code_exhausted";
    case "wallet_not_initialized":
      return "hub.promo.error.wallet_not_init";
    case "user_not_found":
    case "unauthenticated":
    case "auth_expired":
      return "hub.promo.error.unauthenticated";
    case "network_error":
      return "hub.promo.error.network";
    default:
      return "hub.promo.error.unknown";
  }
}
