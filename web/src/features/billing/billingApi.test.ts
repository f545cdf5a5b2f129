// The billing client against the loopback fake backend: request shapes, the reading of
// the catalogue and the error kind of every failing answer.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { BillingStore } from "../../../test-backend/billing.mjs";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { billingRequest, createCheckout, createPortal, fetchBillingCatalog, type BillingDeps, type BillingError } from "./billingApi";
import { billingErrorText, formatUsdCents, planPriceText, purchaseLock } from "./billingTexts";

let backend: FakeBackend;
let token = "";
let seen: Array<{ url: string; init: RequestInit }>;
let deps: BillingDeps;

const store = () => (backend.state as unknown as { billing: BillingStore }).billing;

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());

beforeEach(async () => {
  backend.state.tickets.set("ticket-ok", "user_test_1");
  const signIn = await fetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-ok" }) });
  token = ((await signIn.json()) as { token: string }).token;
  seen = [];
  deps = {
    baseUrl: () => backend.url,
    token: async () => token,
    fetchImpl: (url, init) => {
      seen.push({ url, init: init ?? {} });
      return fetch(url, init);
    },
  };
});

describe("billing requests", () => {
  it("reads the catalogue with the bearer token and no content type", async () => {
    const result = await fetchBillingCatalog(deps);
    expect(result.ok && result.data.plans.map((p) => p.plan_id)).toEqual(["free", "starter", "pro"]);
    expect(result.ok && result.data.token_packs[0]).toEqual({ pack_id: "pack_small", display_name: "Small pack", price_usd_cents: 500, sparks: 1000 });
    expect(seen[0]!.url).toBe(`${backend.url}/api/billing/catalog`);
    expect(seen[0]!.init.headers).toEqual({ Authorization: `Bearer ${token}`, Accept: "application/json" });
  });

  it.each([
    ["a pack", { pack_id: "pack_large" }, /\/pack-pack_large\?/],
    ["a plan by year", { plan_id: "starter", billing_interval: "year" as const }, /\/plan-starter-year\?/],
  ])("posts the checkout of %s as JSON and reads its address", async (_n, body, url) => {
    const result = await createCheckout(body, deps);
    expect(result.ok && result.data).toMatch(url);
    expect(seen[0]!.init.method).toBe("POST");
    expect(seen[0]!.init.headers).toMatchObject({ "Content-Type": "application/json" });
    expect(store().log.at(-1)).toMatchObject({ route: "checkout", userId: "user_test_1", body });
  });

  it("posts the portal without a body", async () => {
    const result = await createPortal(deps);
    expect(result).toEqual({ ok: true, data: "https://billing.kavomate.test/portal" });
    expect(seen[0]!.init.body).toBeUndefined();
    expect(seen[0]!.init.headers).not.toHaveProperty("Content-Type");
  });

  it.each<[string, number, unknown, BillingError]>([
    ["401", 401, { error: "unauthenticated" }, { kind: "auth_expired" }],
    ["400", 400, { error: "bad" }, { kind: "validation_failed" }],
    ["404", 404, {}, { kind: "not_found" }],
    ["500 price_not_configured", 500, { error: "price_not_configured" }, { kind: "price_not_configured" }],
    ["500 stripe_error", 500, { error: "stripe_error" }, { kind: "stripe_error" }],
    ["409 stripe_error", 409, { error: "stripe_error" }, { kind: "stripe_error" }],
    ["502 with a web page", 502, "<html>bad gateway</html>", { kind: "stripe_error" }],
    ["500 without a body", 500, "", { kind: "unknown", status: 500 }],
    ["503", 503, { error: "later" }, { kind: "unknown", status: 503 }],
  ])("maps %s", async (_n, status, body, error) => {
    store().force("checkout", status, body);
    expect(await createCheckout({ pack_id: "pack_small" }, deps)).toEqual({ ok: false, error });
  });

  it("maps the failures before and after the answer", async () => {
    expect(await billingRequest("/api/billing/catalog", "GET", undefined, { ...deps, token: async () => null })).toEqual({
      ok: false,
      error: { kind: "unauthenticated" },
    });
    expect(await billingRequest("/x", "GET", undefined, { ...deps, token: () => Promise.reject(new Error("no")) })).toEqual({
      ok: false,
      error: { kind: "unauthenticated" },
    });
    expect(seen).toEqual([]);
    const offline = await billingRequest("/api/billing/catalog", "GET", undefined, { ...deps, baseUrl: () => "http://127.0.0.1:1" });
    expect(offline).toEqual({ ok: false, error: { kind: "network_error" } });
    store().force("catalog", 200, "not json");
    expect(await fetchBillingCatalog(deps)).toEqual({ ok: false, error: { kind: "network_error" } });
    store().force("portal", 200, { portal_url: 7 });
    expect(await createPortal(deps)).toEqual({ ok: false, error: { kind: "network_error" } });
  });
});

describe("billing texts", () => {
  it.each<[BillingError, string]>([
    [{ kind: "auth_expired" }, "Session expired - sign in again."],
    [{ kind: "unauthenticated" }, "Session expired - sign in again."],
    [{ kind: "price_not_configured" }, "Billing is not yet set up - try again later."],
    [{ kind: "stripe_error" }, "Payment provider unavailable - try again later."],
    [{ kind: "network_error" }, "Backend offline - try again later."],
    [{ kind: "validation_failed" }, "That billing option is not available."],
    [{ kind: "not_found" }, "Billing option not found."],
    [{ kind: "unknown", status: 418 }, "Billing unavailable - try again later."],
  ])("%o reads %s", (error, text) => {
    expect(billingErrorText(error)).toBe(text);
  });

  it.each([
    [999, "$9.99"],
    [1000, "$10"],
    [0, "$0"],
    [1050, "$10.50"],
  ])("%i cents are %s", (cents, text) => {
    expect(formatUsdCents(cents)).toBe(text);
  });

  it("prices a plan by interval", () => {
    const plan = { plan_id: "pro", display_name: "Pro", monthly_price_usd_cents: 1999, yearly_price_usd_cents: null, monthly_sparks: 1 };
    expect(planPriceText(plan, "month")).toBe("$19.99 / month");
    expect(planPriceText(plan, "year")).toBe("Not configured");
    expect(planPriceText({ ...plan, yearly_price_usd_cents: 20000 }, "year")).toBe("$200 / year");
    expect(planPriceText({ ...plan, plan_id: "free", monthly_price_usd_cents: null }, "month")).toBe("$0");
  });

  it("locks purchases until the subscription is known", () => {
    const sub = { plan_id: "pro", status: "active", billing_interval: "month" as const, current_period_end: "2026-01-01", cancel_at_period_end: false };
    expect(purchaseLock({ status: "loading" })).toEqual({ purchaseLocked: true, confirmedActive: false, currentPlanId: "free" });
    expect(purchaseLock({ status: "ready", data: null, fetchedAt: 1 })).toEqual({ purchaseLocked: false, confirmedActive: false, currentPlanId: "free" });
    expect(purchaseLock({ status: "ready", data: sub, fetchedAt: 1 })).toEqual({ purchaseLocked: true, confirmedActive: true, currentPlanId: "pro" });
    expect(purchaseLock({ status: "error", error: { kind: "network_error" }, fetchedAt: 1 }).purchaseLocked).toBe(true);
  });
});
