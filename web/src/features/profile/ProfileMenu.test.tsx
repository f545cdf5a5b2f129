// The profile menu's popover: opening and closing with the pointer and the keys, the
// pane suppression while it is open, and the sections an account state shows.
import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LoadStatus, MeData, Subscription, Wallet } from "../account/account";
import { linkProfileMenu } from "./profileLinks";
import { ProfileMenu } from "./ProfileMenu";

const WALLET: Wallet = {
  plan_balance: 0,
  pack_balance: 0,
  free_daily_balance: 50,
  plan_balance_resets_at: null,
  free_daily_resets_at: null,
  pack_expires_at: null,
  updated_at: null,
};
const ME: LoadStatus<MeData> = {
  status: "ready",
  fetchedAt: 1,
  data: {
    wallet: WALLET,
    profile: {
      id: "u1",
      email: "ann@kavo.test",
      display_name: "Ann",
      avatar_url: null,
      plan_id: "pro",
      subscription_status: null,
      country: null,
      language_preference: "de",
      marketing_consent: null,
      created_at: "",
    },
  },
};
const NO_SUB: LoadStatus<Subscription | null> = { status: "ready", data: null, fetchedAt: 1 };

let suppressed: boolean[];
beforeEach(() => {
  suppressed = [];
  linkProfileMenu({ setPaneSuppressed: (v) => void suppressed.push(v) });
  vi.stubGlobal("fetch", async () => new Response("{}", { status: 500 }));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  linkProfileMenu({ setPaneSuppressed: () => {} });
});

function mount(me: LoadStatus<MeData> = ME, wallet: LoadStatus<Wallet> = { status: "ready", data: WALLET, fetchedAt: 1 }) {
  const view = render(() => <ProfileMenu me={() => me} wallet={() => wallet} subscription={() => NO_SUB} user={() => null} />);
  const trigger = view.container.querySelector<HTMLButtonElement>("[data-profile-menu-trigger]")!;
  const popover = () => document.querySelector<HTMLElement>("[data-profile-popover]");
  const items = () => [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')];
  return { view, trigger, popover, items };
}

const press = (el: Element) => {
  fireEvent.pointerDown(el);
  fireEvent.click(el);
};

describe("profile menu", () => {
  it("toggles from the trigger, raising the pane suppression while open", () => {
    const m = mount();
    expect(m.trigger.getAttribute("aria-label")).toBe("Profile menu for ann@kavo.test");
    expect(m.trigger.textContent).toBe("A");
    press(m.trigger);
    expect(m.popover()?.getAttribute("aria-label")).toBe("Profile and settings");
    expect(m.trigger.getAttribute("aria-expanded")).toBe("true");
    expect(suppressed.at(-1)).toBe(true);
    press(m.trigger);
    expect(m.popover()).toBeNull();
    expect(suppressed.at(-1)).toBe(false);
  });

  it("closes on a press outside, and on Escape with the focus back on the trigger", () => {
    const m = mount();
    press(m.trigger);
    fireEvent.pointerDown(document.body);
    expect(m.popover()).toBeNull();
    m.trigger.focus();
    press(m.trigger);
    fireEvent.keyDown(m.popover()!, { key: "Escape" });
    expect(m.popover()).toBeNull();
    expect(document.activeElement).toBe(m.trigger);
  });

  it("opens with ArrowDown on the first item and moves with wrap-around", () => {
    const m = mount();
    m.trigger.focus();
    fireEvent.keyDown(m.trigger, { key: "ArrowDown" });
    const [manage, history, signOut] = m.items();
    expect(m.items().map((i) => i.textContent)).toEqual(["Manage billing", "Billing & history", "Sign out"]);
    expect(document.activeElement).toBe(manage);
    const key = (k: string) => fireEvent.keyDown(document.activeElement!, { key: k });
    key("ArrowUp");
    expect(document.activeElement).toBe(signOut);
    key("ArrowDown");
    expect(document.activeElement).toBe(manage);
    key("ArrowDown");
    expect(document.activeElement).toBe(history);
  });

  it("focuses the first item, not the last, on ArrowUp with none focused", () => {
    const m = mount();
    press(m.trigger);
    fireEvent.keyDown(m.popover()!.querySelector(".profile-popover-body")!, { key: "ArrowUp" });
    expect(document.activeElement).toBe(m.items()[0]);
  });

  it("lowers the suppression when the menu goes away while open", () => {
    const m = mount();
    press(m.trigger);
    m.view.unmount();
    expect(suppressed.at(-1)).toBe(false);
  });

  it("hides the language and promo code when the sign-in expired", () => {
    const expired = { status: "error", error: { kind: "auth_expired" }, fetchedAt: 1 } as const;
    const m = mount(expired, expired);
    press(m.trigger);
    expect(screen.getAllByText("Session expired - sign in again.").length).toBeGreaterThanOrEqual(2);
    expect(document.querySelector('[data-language]')).toBeNull();
    expect(document.querySelector('input[name="promo-code"]')).toBeNull();
  });

  it("warns of an offline backend and still offers the promo code", () => {
    const m = mount(ME, { status: "error", error: { kind: "network_error" }, fetchedAt: 1 });
    press(m.trigger);
    expect(screen.getByText("Backend offline - use the balance pill to retry.")).toBeTruthy();
    expect(document.querySelector("[data-profile-wallet]")!.textContent).toBe("Backend offline - retry from balance.");
    expect(document.querySelector('input[name="promo-code"]')).not.toBeNull();
    expect(document.querySelector('[data-language="de"]')!.getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelector("[data-profile-plan]")!.textContent).toBe("Pro");
  });
});
