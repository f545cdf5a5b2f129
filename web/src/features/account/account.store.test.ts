import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKavoTokenSource } from "../../backend/api";
import { voiceEventLog } from "../turn/turn.store";
import { cleanAlias, readSubscriptionAnswer, readWalletAnswer, totalSparks } from "./account";
import {
  clearAccountState,
  meState,
  refreshMe,
  refreshSubscription,
  refreshWallet,
  scheduleWalletRefresh,
  subscriptionState,
  updateMeProfile,
  walletState,
} from "./account.store";

type Answer = { status: number; body: unknown } | "network";
let answers: Record<string, Answer>;
let calls: Array<{ method: string; path: string; body: unknown; headers: Record<string, string> }>;

beforeEach(() => {
  vi.useFakeTimers({ now: 50_000_000 });
  answers = {};
  calls = [];
  setKavoTokenSource(() => "tok");
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const path = new URL(url, "http://x").pathname;
    const method = init.method ?? "GET";
    calls.push({ method, path, body: init.body ? JSON.parse(String(init.body)) : undefined, headers: init.headers as Record<string, string> });
    const a = answers[`${method} ${path}`] ?? { status: 404, body: {} };
    if (a === "network") throw new TypeError("failed to fetch");
    return new Response(typeof a.body === "string" ? a.body : JSON.stringify(a.body), { status: a.status });
  });
  clearAccountState();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setKavoTokenSource(() => null);
});

const WALLET = { plan_balance: 1, pack_balance: 2, free_daily_balance: 3, updated_at: "x", pack_expires_at: "y" };
const PROFILE = { id: "u1", email: "a@b", display_name: "Ann", country: "DE", language_preference: "de", marketing_consent: false };

describe("records", () => {
  it.each<[string, unknown, unknown]>([
    ["numeric texts are read, others are 0", { wallet: { plan_balance: "12.5", pack_balance: "abc", free_daily_balance: null } }, { plan_balance: 12.5, pack_balance: 0, free_daily_balance: 0 }],
    ["a wallet that does not exist yet", { wallet_not_initialized: true }, { plan_balance: 0, wallet_not_initialized: true }],
    ["neither is rejected", { other: 1 }, undefined],
  ])("wallet: %s", (_n, body, want) => {
    const w = readWalletAnswer(body);
    if (want === undefined) expect(w).toBeUndefined();
    else expect(w).toMatchObject(want as object);
  });

  it("totalSparks adds the three balances", () => {
    expect(totalSparks(readWalletAnswer({ wallet: WALLET })!)).toBe(6);
  });

  const SUB = { plan_id: "pro", status: "active", billing_interval: "month", current_period_end: "2026-12-01T00:00:00Z", cancel_at_period_end: false };
  it.each<[string, unknown, unknown]>([
    ["none", { subscription: null }, null],
    ["a complete one", { subscription: SUB }, SUB],
    ["a weekly interval is rejected", { subscription: { ...SUB, billing_interval: "week" } }, undefined],
    ["an unparsable date is rejected", { subscription: { ...SUB, current_period_end: "soon" } }, undefined],
    ["a missing key is rejected", {}, undefined],
  ])("subscription: %s", (_n, body, want) => {
    expect(readSubscriptionAnswer(body)).toEqual(want);
  });

  it.each<[string, unknown, string | null]>([
    ["81 characters are too many", "x".repeat(81), null],
    ["80 are fine", "y".repeat(80), "y".repeat(80)],
    ["a line break between words becomes one space", "  Big\r\n\tBoss  ", "Big Boss"],
    ["separators count as breaks", "A\u2028\u2029B", "A B"],
    ["blank is none", " \n ", null],
    ["not text", 5, null],
  ])("alias: %s", (_n, value, want) => {
    expect(cleanAlias(value)).toBe(want);
  });
});

describe("loaders", () => {
  it("refreshMe: profile and wallet, the wallet's times cleared; with the bearer token", async () => {
    answers["GET /api/me"] = { status: 200, body: { profile: PROFILE, wallet: WALLET } };
    await refreshMe();
    const s = meState();
    expect(s.status).toBe("ready");
    if (s.status !== "ready") return;
    expect(s.data.profile).toMatchObject({ id: "u1", created_at: "", avatar_url: null });
    expect(s.data.wallet).toMatchObject({ updated_at: null, pack_expires_at: null, plan_balance: 1 });
    expect(calls[0]!.headers).toMatchObject({ Authorization: "Bearer tok", Accept: "application/json" });
  });

  it.each<[string, Answer | null, unknown]>([
    ["no token", null, { kind: "unauthenticated" }],
    ["network failure", "network", { kind: "network_error" }],
    ["401", { status: 401, body: {} }, { kind: "auth_expired" }],
    ["404", { status: 404, body: {} }, { kind: "not_found" }],
    ["503", { status: 503, body: {} }, { kind: "unknown", status: 503 }],
    ["not JSON", { status: 200, body: "<html>" }, { kind: "network_error" }],
    ["a profile without id", { status: 200, body: { profile: {}, wallet: {} } }, { kind: "network_error" }],
  ])("refreshMe error: %s", async (_n, answer, error) => {
    if (answer === null) setKavoTokenSource(() => null);
    else answers["GET /api/me"] = answer;
    await refreshMe();
    expect(meState()).toEqual({ status: "error", error, fetchedAt: Date.now() });
  });

  it("refreshSubscription with none is ready with null", async () => {
    answers["GET /api/me/subscription"] = { status: 200, body: { subscription: null } };
    await refreshSubscription();
    expect(subscriptionState()).toMatchObject({ status: "ready", data: null });
  });
});

describe("updateMeProfile", () => {
  it("sends only the defined fields and merges them into a loaded profile", async () => {
    answers["GET /api/me"] = { status: 200, body: { profile: PROFILE, wallet: WALLET } };
    answers["PATCH /api/me"] = { status: 200, body: "" };
    await refreshMe();
    const r = await updateMeProfile({ display_name: null, marketing_consent: true });
    expect(calls.at(-1)).toMatchObject({ method: "PATCH", body: { display_name: null, marketing_consent: true } });
    expect(r).toMatchObject({ ok: true, profile: { display_name: null, marketing_consent: true, country: "DE" } });
    expect(meState()).toMatchObject({ status: "ready", data: { profile: { display_name: null } } });
  });

  it.each<[string, Answer | undefined, unknown]>([
    ["an empty patch makes no request", undefined, { kind: "validation_failed", status: 400 }],
    ["400", { status: 400, body: {} }, { kind: "validation_failed", status: 400 }],
    ["401", { status: 401, body: {} }, { kind: "auth_expired" }],
  ])("%s", async (_n, answer, error) => {
    if (answer) answers["PATCH /api/me"] = answer;
    const r = await updateMeProfile(answer ? { country: "FR" } : {});
    expect(r).toEqual({ ok: false, error });
    if (!answer) expect(calls).toHaveLength(0);
  });

  it("without a loaded profile the answer carries none", async () => {
    answers["PATCH /api/me"] = { status: 200, body: { whatever: 1 } };
    expect(await updateMeProfile({ country: "FR" })).toEqual({ ok: true, profile: null });
  });
});

describe("scheduleWalletRefresh", () => {
  const walletGets = () => calls.filter((c) => c.path === "/api/me/wallet").length;
  beforeEach(() => {
    answers["GET /api/me/wallet"] = { status: 200, body: { wallet: WALLET } };
  });

  it("does nothing while the wallet was never loaded", async () => {
    scheduleWalletRefresh("ws.connected", null, { throttleUntyped: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(walletGets()).toBe(0);
  });

  it("a turn id refreshes once; untyped ones at most every 1.5 s; the unthrottled always", async () => {
    await refreshWallet();
    const tick = () => vi.advanceTimersByTimeAsync(0);
    scheduleWalletRefresh("response_text.final", "turn-1");
    await tick();
    scheduleWalletRefresh("response_text.final", "turn-1");
    await tick();
    scheduleWalletRefresh("answer.text.final");
    await vi.advanceTimersByTimeAsync(1000);
    scheduleWalletRefresh("answer.text.final");
    await tick();
    scheduleWalletRefresh("ws.connected", null, { throttleUntyped: false });
    await vi.advanceTimersByTimeAsync(600);
    scheduleWalletRefresh("answer.text.final");
    await tick();
    // The first load, turn-1 once, the first untyped one, ws.connected, the untyped one 1.6 s later.
    expect(walletGets()).toBe(5);
    expect(voiceEventLog().at(-1)?.event).toBe("wallet refresh scheduled after answer.text.final");
  });

  it("a wallet in a network error still refreshes, and a failure is logged", async () => {
    answers["GET /api/me/wallet"] = "network";
    await refreshWallet();
    expect(walletState()).toMatchObject({ status: "error", error: { kind: "network_error" } });
    scheduleWalletRefresh("ws.connected", null, { throttleUntyped: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(voiceEventLog().at(-1)?.event).toBe("wallet refresh failed after ws.connected");
  });
});
