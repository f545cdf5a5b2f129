// The billing client of the backend: the catalogue of plans and packs, checkout
// and the customer portal, with every failure as a billing error kind.
import { getApiBaseUrl, getKavoToken, type FetchLike } from "../../backend/api";

export type BillingError =
  | {
      kind:
        | "unauthenticated"
        | "auth_expired"
        | "network_error"
        | "validation_failed"
        | "not_found"
        | "price_not_configured"
        | "stripe_error";
    }
  | { kind: "unknown"; status: number };

export type BillingResult<T> = { ok: true; data: T } | { ok: false; error: BillingError };

export interface BillingPlan {
  plan_id: string;
  display_name: string;
  monthly_price_usd_cents: number | null;
  yearly_price_usd_cents: number | null;
  monthly_sparks: number;
}

export interface BillingPack {
  pack_id: string;
  display_name: string;
  price_usd_cents: number;
  sparks: number;
}

export interface BillingCatalog {
  stripe_configured: boolean;
  plans: BillingPlan[];
  token_packs: BillingPack[];
}

export type BillingInterval = "month" | "year";

export type CheckoutBody = { plan_id: string; billing_interval: BillingInterval } | { pack_id: string };

export interface BillingDeps {
  fetchImpl?: FetchLike;
  token?: () => Promise<string | null>;
  baseUrl?: () => string;
}

function bodyError(body: unknown): unknown {
  return typeof body === "object" && body !== null && !Array.isArray(body) ? (body as { error?: unknown }).error : undefined;
}

/** The billing error of a non-success answer, in the order the backend's statuses are read. */
export function billingErrorOf(status: number, body: unknown): BillingError {
  if (status === 401) return { kind: "auth_expired" };
  if (status === 400) return { kind: "validation_failed" };
  if (status === 404) return { kind: "not_found" };
  const error = bodyError(body);
  if (status === 500 && error === "price_not_configured") return { kind: "price_not_configured" };
  if (status === 502 || error === "stripe_error") return { kind: "stripe_error" };
  return { kind: "unknown", status };
}

export async function billingRequest(
  path: string,
  method: string,
  body?: string,
  deps: BillingDeps = {},
): Promise<BillingResult<unknown>> {
  let token: string | null;
  try {
    token = await (deps.token ?? getKavoToken)();
  } catch {
    token = null;
  }
  if (!token) return { ok: false, error: { kind: "unauthenticated" } };
  const headers: Record<string, string> = { Authorization: `Bearer ${token}`, Accept: "application/json" };
  const init: RequestInit = { method, headers };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = body;
  }
  let response: Response;
  let text: string;
  try {
    response = await (deps.fetchImpl ?? globalThis.fetch)((deps.baseUrl ?? getApiBaseUrl)() + path, init);
    text = await response.text();
  } catch {
    return { ok: false, error: { kind: "network_error" } };
  }
  let json: unknown;
  let parsed = true;
  try {
    json = JSON.parse(text);
  } catch {
    parsed = false;
  }
  if (response.status < 200 || response.status > 299) return { ok: false, error: billingErrorOf(response.status, parsed ? json : undefined) };
  if (!parsed) return { ok: false, error: { kind: "network_error" } };
  return { ok: true, data: json };
}

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const centsOrNull = (v: unknown): number | null | undefined => (v === null ? null : isCount(v) ? v : undefined);

function readPlan(v: unknown): BillingPlan | undefined {
  if (!isObject(v) || typeof v.plan_id !== "string" || typeof v.display_name !== "string" || !isCount(v.monthly_sparks))
    return undefined;
  const monthly = centsOrNull(v.monthly_price_usd_cents ?? null);
  const yearly = centsOrNull(v.yearly_price_usd_cents ?? null);
  if (monthly === undefined || yearly === undefined) return undefined;
  return {
    plan_id: v.plan_id,
    display_name: v.display_name,
    monthly_price_usd_cents: monthly,
    yearly_price_usd_cents: yearly,
    monthly_sparks: v.monthly_sparks,
  };
}

function readPack(v: unknown): BillingPack | undefined {
  if (!isObject(v) || typeof v.pack_id !== "string" || typeof v.display_name !== "string") return undefined;
  if (!isCount(v.price_usd_cents) || !isCount(v.sparks)) return undefined;
  return { pack_id: v.pack_id, display_name: v.display_name, price_usd_cents: v.price_usd_cents, sparks: v.sparks };
}

function readList<T>(v: unknown, read: (item: unknown) => T | undefined): T[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const out: T[] = [];
  for (const item of v) {
    const got = read(item);
    if (got === undefined) return undefined;
    out.push(got);
  }
  return out;
}

export function readCatalog(v: unknown): BillingCatalog | undefined {
  if (!isObject(v) || typeof v.stripe_configured !== "boolean") return undefined;
  const plans = readList(v.plans, readPlan);
  const packs = readList(v.token_packs, readPack);
  if (!plans || !packs) return undefined;
  return { stripe_configured: v.stripe_configured, plans, token_packs: packs };
}

function readUrlField(field: string): (v: unknown) => string | undefined {
  return (v) => (isObject(v) && typeof v[field] === "string" && v[field] !== "" ? (v[field] as string) : undefined);
}

async function readWith<T>(
  pending: Promise<BillingResult<unknown>>,
  read: (v: unknown) => T | undefined,
): Promise<BillingResult<T>> {
  const result = await pending;
  if (!result.ok) return result;
  const data = read(result.data);
  return data === undefined ? { ok: false, error: { kind: "network_error" } } : { ok: true, data };
}

export function fetchBillingCatalog(deps?: BillingDeps): Promise<BillingResult<BillingCatalog>> {
  return readWith(billingRequest("/api/billing/catalog", "GET", undefined, deps), readCatalog);
}

export function createCheckout(body: CheckoutBody, deps?: BillingDeps): Promise<BillingResult<string>> {
  return readWith(billingRequest("/api/billing/checkout", "POST", JSON.stringify(body), deps), readUrlField("checkout_url"));
}

export function createPortal(deps?: BillingDeps): Promise<BillingResult<string>> {
  return readWith(billingRequest("/api/billing/portal", "POST", undefined, deps), readUrlField("portal_url"));
}
