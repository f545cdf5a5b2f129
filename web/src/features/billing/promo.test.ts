// Promo codes against the loopback fake backend: the code rule, the sent body, the
// strict reading of the answer and the text of each failure.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { BillingStore } from "../../../test-backend/billing.mjs";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { translate } from "../../i18n/translate";
import { isValidPromoCode, promoErrorKey, readPromoAnswer, redeemPromoCode, type PromoDeps } from "./promo";

let backend: FakeBackend;
let deps: PromoDeps;
let bodies: unknown[];
const store = () => (backend.state as unknown as { billing: BillingStore }).billing;

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());

beforeEach(async () => {
  backend.state.tickets.set("ticket-ok", "user_test_1");
  const signIn = await fetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-ok" }) });
  const token = ((await signIn.json()) as { token: string }).token;
  bodies = [];
  deps = {
    baseUrl: () => backend.url,
    token: async () => token,
    fetchImpl: (url, init) => {
      bodies.push(JSON.parse(String(init?.body)));
      return fetch(url, init);
    },
  };
});

const text = async (code: string) => {
  const r = await redeemPromoCode(code, deps);
  return r.ok ? r.value.reason : translate(promoErrorKey(r.error));
};

describe("promo codes", () => {
  it.each([
    ["abcd", true],
    ["  we-l_1  ", true],
    ["abc", false],
    ["A".repeat(32), true],
    ["A".repeat(33), false],
    ["AB CD", false],
    ["ÄBCD", false],
    [42, false],
  ])("%j passes the rule: %s", (code, ok) => {
    expect(isValidPromoCode(code)).toBe(ok);
  });

  it("sends the code trimmed and upper-cased, and reads the credit", async () => {
    const r = await redeemPromoCode("  welcome-50 ", deps);
    expect(bodies).toEqual([{ code: "WELCOME-50" }]);
    expect(r).toEqual({
      ok: true,
      value: {
        reason: "redeemed",
        redemption_id: "red-WELCOME-50",
        bucket: "pack",
        amount_credited: 50,
        new_balance: { free_daily_balance: 50, plan_balance: 0, pack_balance: 50 },
      },
    });
    expect(await text("WELCOME-50")).toBe("already_redeemed");
  });

  it("never sends a code that breaks the rule", async () => {
    for (const code of ["abc", "A".repeat(33), "AB CD"]) expect(await text(code)).toBe("Code must be 4–32 chars: letters, digits, - or _.");
    expect(bodies).toEqual([]);
  });

  it.each<[string, () => void, string]>([
    ["an unknown code", () => {}, "Code not found or expired."],
    ["an exhausted code", () => store().force("promo", 409, { ok: false, reason: "code_exhausted" }), "Code has no redemptions left."],
    ["no wallet yet", () => store().force("promo", 409, { ok: false, reason: "wallet_not_initialized" }), "Wallet not initialised yet. Try again shortly."],
    ["an unknown user", () => store().force("promo", 404, { error: "not_found" }), "Sign in to redeem codes."],
    ["an expired sign-in", () => store().force("promo", 401, { error: "x" }), "Sign in to redeem codes."],
    ["a refused code", () => store().force("promo", 400, { error: "x" }), "Code must be 4–32 chars: letters, digits, - or _."],
    ["a web page", () => store().force("promo", 502, "<html>bad gateway</html>"), "Backend offline. Try again."],
    ["another conflict", () => store().force("promo", 409, { reason: "other" }), "Could not redeem code. Try again later."],
    ["a success of the wrong shape", () => store().force("promo", 200, { ok: true, redemption_id: "r" }), "Could not redeem code. Try again later."],
  ])("shows %s", async (_n, arrange, expected) => {
    arrange();
    expect(await text("NOPE-1")).toBe(expected);
  });

  it("needs a token and a reachable backend", async () => {
    expect(await redeemPromoCode("ABCD", { ...deps, token: async () => null })).toEqual({ ok: false, error: { kind: "unauthenticated" } });
    expect(await redeemPromoCode("ABCD", { ...deps, baseUrl: () => "http://127.0.0.1:1" })).toEqual({ ok: false, error: { kind: "network_error" } });
  });

  const good = { ok: true, redemption_id: "r1", bucket: "plan", amount_credited: 5, new_balance: { free_daily_balance: 1, plan_balance: "12.5", pack_balance: 0 } };
  it.each<[string, unknown, boolean]>([
    ["balances as numeric texts", good, true],
    ["nothing credited", { ...good, amount_credited: 0 }, false],
    ["an unknown bucket", { ...good, bucket: "bonus" }, false],
    ["no pack balance", { ...good, new_balance: { free_daily_balance: 1, plan_balance: 2 } }, false],
    ["a blank balance", { ...good, new_balance: { ...good.new_balance, pack_balance: " " } }, false],
    ["an already-redeemed answer", { ok: false, reason: "already_redeemed", redemption_id: "r" }, true],
    ["already redeemed without an id", { ok: false, reason: "already_redeemed" }, false],
  ])("reads %s", (_n, body, accepted) => {
    expect(readPromoAnswer(body) !== undefined).toBe(accepted);
  });

  it("reads numeric texts as numbers", () => {
    expect(readPromoAnswer(good)).toMatchObject({ new_balance: { plan_balance: 12.5 } });
  });
});
