// The balance pill, the plan picker and the promo form as the user sees them.
import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createSignal } from "solid-js";
import type { LoadStatus, Subscription, Wallet } from "../account/account";
import { defaultCatalog } from "../../../test-backend/billing.mjs";
import { balanceView, BalancePill } from "./BalancePill";
import type { BillingCatalog, CheckoutBody } from "./billingApi";
import { PlanPickerDialog } from "./PlanPickerDialog";
import { PromoCodeForm } from "./PromoCodeForm";
import type { PromoResult } from "./promo";

afterEach(cleanup);

const wallet = (free: number, plan = 0, pack = 0): LoadStatus<Wallet> => ({
  status: "ready",
  fetchedAt: 1,
  data: {
    free_daily_balance: free,
    plan_balance: plan,
    pack_balance: pack,
    plan_balance_resets_at: null,
    free_daily_resets_at: null,
    pack_expires_at: null,
    updated_at: null,
  },
});

describe("balance pill", () => {
  it.each<[string, LoadStatus<Wallet>, Partial<ReturnType<typeof balanceView>>]>([
    ["100.4 as low", wallet(50, 50.4), { tone: "low", label: "100 Vuvura" }],
    ["100.6 as ready", wallet(50, 50, 0.6), { tone: "ready", label: "101 Vuvura", title: "free 50 / plan 50 / pack 0.6" }],
    ["a half rounded up", wallet(0.5), { label: "1 Vuvura" }],
    ["a negative total as 0", wallet(-20), { label: "0 Vuvura", tone: "low" }],
    ["an offline wallet", { status: "error", error: { kind: "network_error" }, fetchedAt: 1 }, { tone: "offline", label: "Vuvura -", hidden: false }],
    ["an expired sign-in as hidden", { status: "error", error: { kind: "auth_expired" }, fetchedAt: 1 }, { hidden: true }],
    ["a loading wallet", { status: "loading" }, { tone: "loading", label: "Vuvura ...", title: "Loading wallet..." }],
  ])("shows %s", (_n, state, want) => {
    expect(balanceView(state)).toMatchObject(want);
  });

  it("refreshes on a click and hides when signed out", () => {
    const refresh = vi.fn();
    const view = render(() => <BalancePill wallet={() => wallet(500)} refresh={refresh} />);
    const pill = view.container.querySelector("button")!;
    expect(pill.getAttribute("aria-label")).toBe("Vuvura balance: 500. Click to refresh.");
    fireEvent.click(pill);
    expect(refresh).toHaveBeenCalledTimes(1);
    cleanup();
    const hidden = render(() => <BalancePill wallet={() => wallet(500)} signedIn={false} />);
    expect(hidden.container.querySelector("button")).toBeNull();
  });
});

describe("plan picker", () => {
  const catalog = defaultCatalog() as BillingCatalog;
  const sub = (state: LoadStatus<Subscription | null>) => createSignal(state);

  async function open(subscription: () => LoadStatus<Subscription | null>, checkout = vi.fn(async (_b: CheckoutBody) => ({ ok: true, message: "Checkout opened. Your wallet refreshes when you return." }))) {
    const onClose = vi.fn();
    render(() => (
      <PlanPickerDialog onClose={onClose} subscription={subscription} loadCatalog={async () => ({ ok: true, data: catalog })} checkout={checkout} />
    ));
    await screen.findByText("Subscriptions");
    const card = (sel: string) => document.querySelector<HTMLButtonElement>(sel)!;
    return { onClose, checkout, card };
  }

  it("keeps plans disabled while the subscription loads, then opens them", async () => {
    const [state, setState] = sub({ status: "loading" });
    const { card } = await open(state);
    expect(card('[data-plan-id="starter"]').disabled).toBe(true);
    expect(card('[data-plan-id="starter"]').title).toBe("Checking your current plan…");
    expect(card('[data-plan-id="free"]').title).toBe("");
    setState({ status: "ready", data: null, fetchedAt: 1 });
    expect(card('[data-plan-id="starter"]').disabled).toBe(false);
    expect(card('[data-plan-id="free"]').disabled).toBe(true);
    expect(card('[data-pack-id="pack_small"]').disabled).toBe(false);
  });

  it("shows yearly prices and the current plan of an active subscription", async () => {
    const active: Subscription = { plan_id: "pro", status: "active", billing_interval: "year", current_period_end: "2027-01-01", cancel_at_period_end: false };
    const [state] = sub({ status: "ready", data: active, fetchedAt: 1 });
    const { card } = await open(state);
    fireEvent.click(screen.getByText("Yearly"));
    expect(card('[data-plan-id="pro"]').textContent).toContain("Not configured");
    expect(card('[data-plan-id="pro"]').textContent).toContain("Current plan");
    expect(card('[data-plan-id="starter"]').getAttribute("aria-label")).toBe("Starter plan, $99.90 / year, 5000 Vuvura");
    expect(card('[data-plan-id="starter"]').disabled).toBe(true);
    expect(screen.getByText("Switching plans happens through “Manage billing” in your profile menu.")).toBeTruthy();
  });

  it("starts one checkout for two quick presses on a pack and shows its message", async () => {
    const [state] = sub({ status: "ready", data: null, fetchedAt: 1 });
    let finish!: (v: { ok: boolean; message: string }) => void;
    const checkout = vi.fn(() => new Promise<{ ok: boolean; message: string }>((r) => (finish = r)));
    const { card } = await open(state, checkout);
    fireEvent.click(card('[data-pack-id="pack_large"]'));
    fireEvent.click(card('[data-pack-id="pack_large"]'));
    expect(checkout).toHaveBeenCalledTimes(1);
    expect(checkout).toHaveBeenCalledWith({ pack_id: "pack_large" });
    expect(card('[data-pack-id="pack_large"]').textContent).toContain("Opening...");
    expect(card('[data-pack-id="pack_small"]').disabled).toBe(true);
    finish({ ok: true, message: "Checkout opened. Your wallet refreshes when you return." });
    expect(await screen.findByText("Checkout opened. Your wallet refreshes when you return.")).toBeTruthy();
    fireEvent.click(screen.getByText("Monthly"));
    fireEvent.click(card('[data-plan-id="starter"]'));
    expect(checkout).toHaveBeenLastCalledWith({ plan_id: "starter", billing_interval: "month" });
  });

  it("shows a catalogue failure with a retry, and a catalogue without prices", async () => {
    const load = vi.fn()
      .mockResolvedValueOnce({ ok: false, error: { kind: "stripe_error" } })
      .mockResolvedValueOnce({ ok: true, data: { ...catalog, stripe_configured: false } });
    const onClose = vi.fn();
    render(() => <PlanPickerDialog onClose={onClose} subscription={() => ({ status: "loading" })} loadCatalog={load} />);
    expect(await screen.findByText("Payment provider unavailable - try again later.")).toBeTruthy();
    fireEvent.click(screen.getByText("Retry"));
    expect(await screen.findByText("Plans are seeded, but Stripe test prices are not configured.")).toBeTruthy();
    fireEvent.keyDown(document.querySelector('[role="dialog"]')!, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("promo form", () => {
  function mount(answer: PromoResult) {
    const redeem = vi.fn(async (_code: string) => answer);
    const refreshWallet = vi.fn(async () => {});
    const toast = vi.fn();
    render(() => <PromoCodeForm signedIn={true} redeem={redeem} refreshWallet={refreshWallet} toast={toast} />);
    const input = document.querySelector<HTMLInputElement>('input[name="promo-code"]')!;
    const button = document.querySelector<HTMLButtonElement>('button[type="submit"]')!;
    return { redeem, refreshWallet, toast, input, button };
  }

  it("credits, empties the field, toasts and refreshes the wallet", async () => {
    const f = mount({
      ok: true,
      value: { reason: "redeemed", redemption_id: "r", bucket: "pack", amount_credited: 50, new_balance: { free_daily_balance: 0, plan_balance: 0, pack_balance: 50 } },
    });
    expect(f.button.disabled).toBe(true);
    fireEvent.input(f.input, { target: { value: "  welcome-50 " } });
    expect(f.button.disabled).toBe(false);
    fireEvent.submit(f.input.form!);
    await vi.waitFor(() => expect(f.refreshWallet).toHaveBeenCalledTimes(1));
    expect(f.redeem).toHaveBeenCalledWith("welcome-50");
    expect(f.toast).toHaveBeenCalledWith("hub.promo.success", { amount: 50 });
    expect(f.input.value).toBe("");
  });

  it("shows an error until the code is edited", async () => {
    const f = mount({ ok: false, error: { kind: "code_exhausted" } });
    fireEvent.input(f.input, { target: { value: "SPENT-1" } });
    fireEvent.submit(f.input.form!);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Code has no redemptions left.");
    expect(f.input.getAttribute("aria-invalid")).toBe("true");
    expect(f.input.getAttribute("aria-describedby")).toBe(alert.id);
    fireEvent.input(f.input, { target: { value: "SPENT-2" } });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("is not shown when signed out", () => {
    const view = render(() => <PromoCodeForm signedIn={false} />);
    expect(view.container.querySelector("form")).toBeNull();
  });
});
