// What the profile menu shows and the answer-language change.
import { describe, expect, it, vi } from "vitest";
import type { LoadStatus, MeData, MeProfile, Subscription, Wallet } from "../account/account";
import type { AuthUser } from "../auth/auth.store";
import { billingHistoryUrl } from "./ProfileMenu";
import { buildMarker, changeAnswerLanguage, currentAnswerLanguage, planLabel, profileDisplay, subscriptionLine } from "./profileModel";

const PROFILE: MeProfile = {
  id: "u1",
  email: "ann@kavo.test",
  display_name: null,
  avatar_url: null,
  plan_id: null,
  subscription_status: null,
  country: null,
  language_preference: null,
  marketing_consent: null,
  created_at: "",
};
const WALLET: Wallet = {
  plan_balance: 10,
  pack_balance: 0.5,
  free_daily_balance: 40,
  plan_balance_resets_at: null,
  free_daily_resets_at: null,
  pack_expires_at: null,
  updated_at: null,
};
const me = (p: Partial<MeProfile>): LoadStatus<MeData> => ({ status: "ready", fetchedAt: 1, data: { profile: { ...PROFILE, ...p }, wallet: WALLET } });
const ready: LoadStatus<Wallet> = { status: "ready", data: WALLET, fetchedAt: 1 };
const failed = (kind: "network_error" | "auth_expired" | "unknown"): LoadStatus<never> =>
  ({ status: "error", error: kind === "unknown" ? { kind, status: 500 } : { kind }, fetchedAt: 1 }) as LoadStatus<never>;
const USER: AuthUser = { id: "u1", email: "user@kavo.test", displayName: "User Name", avatarUrl: "https://a/u.png" };

describe("profile display", () => {
  it.each<[string, LoadStatus<MeData>, AuthUser | null, string, string]>([
    ["the display name", me({ display_name: " zed" }), USER, "Z", "ann@kavo.test"],
    ["an email with leading spaces", me({ email: "  bob@kavo.test" }), USER, "B", "  bob@kavo.test"],
    ["the user's name before the profile loads", { status: "loading" }, USER, "U", "user@kavo.test"],
    ["the fallback text", { status: "loading" }, null, "S", "Signed in"],
    ["an empty profile email", me({ email: "" }), USER, "K", ""],
    ["a missing profile email", me({ email: null }), USER, "U", "user@kavo.test"],
  ])("takes the initial from %s", (_n, profile, user, initial, email) => {
    const view = profileDisplay(profile, ready, user);
    expect([view.initials, view.email]).toEqual([initial, email]);
  });

  it.each([
    [null, "Free (50 Vuvura/day)"],
    ["", "Free (50 Vuvura/day)"],
    ["free", "Free (50 Vuvura/day)"],
    ["starter", "Starter"],
    ["ultra", "Ultra"],
    ["gold_tier-plus", "Gold Tier Plus"],
  ])("labels plan %j as %s", (plan, label) => {
    expect(planLabel(plan)).toBe(label);
  });

  it.each<[string, LoadStatus<MeData>, LoadStatus<Wallet>, string, boolean, boolean]>([
    ["a ready wallet, unrounded", me({}), ready, "50.5 Vuvura", false, false],
    ["a loading wallet", me({}), { status: "loading" }, "Loading wallet...", false, false],
    ["an offline wallet", me({}), failed("network_error"), "Backend offline - retry from balance.", true, false],
    ["a failing profile", failed("unknown"), ready, "50.5 Vuvura", true, false],
    ["an expired sign-in", failed("auth_expired"), failed("auth_expired"), "Session expired - sign in again.", false, true],
  ])("shows %s", (_n, profile, wallet, label, offline, expired) => {
    const view = profileDisplay(profile, wallet, USER);
    expect([view.walletLabel, view.backendUnavailable, view.authExpired]).toEqual([label, offline, expired]);
  });

  it("shows the renewal or the cancellation in UTC", () => {
    const sub = (s: Partial<Subscription>): LoadStatus<Subscription | null> => ({
      status: "ready",
      fetchedAt: 1,
      data: { plan_id: "pro", status: "active", billing_interval: "year", current_period_end: "2027-03-01T00:30:00Z", cancel_at_period_end: false, ...s },
    });
    expect(subscriptionLine(sub({}))).toEqual({ text: "Yearly · renews Mar 1, 2027", cancelling: false });
    expect(subscriptionLine(sub({ billing_interval: "month", cancel_at_period_end: true }))).toEqual({
      text: "Monthly · cancels at period end — Mar 1, 2027",
      cancelling: true,
    });
    expect(subscriptionLine(sub({ current_period_end: "soon" }))?.text).toBe("Yearly · renews soon");
    expect(subscriptionLine({ status: "ready", data: null, fetchedAt: 1 })).toBeNull();
  });

  it("marks the build with its version and date", () => {
    expect(buildMarker("0.0.8", "2026-12-16 10:00")).toBe("v0.0.8 · 2026-12-16 10:00");
    expect(buildMarker("", "")).toBe("");
    expect(buildMarker()).toMatch(/^v\d+\.\d+\.\d+ · \d{4}-\d\d-\d\d \d\d:\d\d$/);
  });

  it("opens the billing history on the web login site", () => {
    expect(billingHistoryUrl("https://kavomate.example/")).toBe("https://kavomate.example/billing");
    expect(billingHistoryUrl("  ")).toBe("https://kavomate.app/billing");
  });
});

describe("answer language", () => {
  it.each([
    ["de", "de"],
    ["pt", "auto"],
    [null, "auto"],
  ])("profile language %j is %s", (pref, want) => {
    expect(currentAnswerLanguage(me({ language_preference: pref }))).toBe(want);
  });

  it("saves the choice and announces the session again", async () => {
    const update = vi.fn(async () => ({ ok: true as const, profile: null }));
    const sessionStart = vi.fn(async () => Promise.reject(new Error("socket closed")));
    expect(await changeAnswerLanguage("ja", { update, sessionStart })).toBeNull();
    expect(update).toHaveBeenCalledWith({ language_preference: "ja" });
    expect(sessionStart).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ kind: "auth_expired" as const }, "hub.language.error.unauthenticated"],
    [{ kind: "validation_failed" as const, status: 400 as const }, "hub.language.error.validation"],
    [{ kind: "network_error" as const }, "hub.language.error.network"],
    [{ kind: "not_found" as const }, "hub.language.error.unknown"],
  ])("answers the text of %o and sends nothing", async (error, key) => {
    const sessionStart = vi.fn(async () => {});
    expect(await changeAnswerLanguage("en", { update: async () => ({ ok: false, error }), sessionStart })).toBe(key);
    expect(sessionStart).not.toHaveBeenCalled();
  });
});
