export const CHECKOUT_BASE: string;
export const PORTAL_URL: string;

export interface FakePlan {
  plan_id: string;
  display_name: string;
  monthly_price_usd_cents: number | null;
  yearly_price_usd_cents: number | null;
  monthly_sparks: number;
}
export interface FakePack {
  pack_id: string;
  display_name: string;
  price_usd_cents: number;
  sparks: number;
}
export interface FakeCatalog {
  stripe_configured: boolean;
  plans: FakePlan[];
  token_packs: FakePack[];
}
export function defaultCatalog(): FakeCatalog;
export function defaultPromoCodes(): Record<string, { bucket: "free" | "plan" | "pack"; amount: number; left: number }>;

export interface BillingAnswer {
  status: number;
  body: unknown;
}
export interface BillingStore {
  log: Array<{ route: "catalog" | "checkout" | "portal" | "promo"; userId: string; body?: unknown }>;
  force(route: "catalog" | "checkout" | "portal" | "promo", status: number, body?: unknown): void;
  catalog(userId: string): BillingAnswer;
  checkout(userId: string, body: unknown): BillingAnswer;
  portal(userId: string): BillingAnswer;
  redeem(userId: string, body: unknown): BillingAnswer;
}
export function createBillingStore(options?: {
  catalog?: FakeCatalog;
  codes?: Record<string, { bucket: string; amount: number; left: number }>;
  checkoutBase?: string;
  portalUrl?: string;
}): BillingStore;
