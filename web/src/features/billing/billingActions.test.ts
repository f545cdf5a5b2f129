// Checkout and portal in the system browser: the address must be https, a failed
// open cancels the focus watch, and the watch refreshes once at the next focus.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BillingDeps } from "./billingApi";
import {
  FOCUS_WATCH_MS,
  isSecureBillingUrl,
  openBillingPortal,
  openBillingUrl,
  startCheckout,
  watchFocusRefresh,
  type FocusSource,
} from "./billingActions";

function focusSource() {
  const handlers = new Set<() => void>();
  const source: FocusSource = {
    onFocus: async (handler) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
  return { source, focus: () => [...handlers].forEach((h) => h()), count: () => handlers.size };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("watchFocusRefresh", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("refreshes once at the next focus and stops listening", async () => {
    const f = focusSource();
    const refresh = vi.fn();
    watchFocusRefresh(refresh, f.source);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.count()).toBe(1);
    f.focus();
    f.focus();
    await vi.advanceTimersByTimeAsync(0);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(f.count()).toBe(0);
  });

  it("ends by itself after five minutes, and when stopped", async () => {
    const f = focusSource();
    const refresh = vi.fn();
    watchFocusRefresh(refresh, f.source);
    await vi.advanceTimersByTimeAsync(FOCUS_WATCH_MS);
    expect(f.count()).toBe(0);
    const stop = watchFocusRefresh(refresh, f.source);
    stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(f.count()).toBe(0);
    f.focus();
    expect(refresh).not.toHaveBeenCalled();
  });
});

describe("opening billing pages", () => {
  it("opens externally and keeps the watch", async () => {
    const stop = vi.fn();
    const open = vi.fn(async (url: string) => ({ mode: "external", url }));
    expect(await openBillingUrl("https://pay.test/x", { open, watch: () => stop })).toEqual({ ok: true, mode: "external", url: "https://pay.test/x" });
    expect(stop).not.toHaveBeenCalled();
  });

  it.each([
    ["refused", async () => ({ mode: "blocked", reason: "No openable HTTP URL" }), "No openable HTTP URL"],
    ["failing", async () => Promise.reject(new Error("xdg-open failed")), "xdg-open failed"],
  ])("cancels the watch when the opener is %s", async (_n, open, reason) => {
    const stop = vi.fn();
    expect(await openBillingUrl("https://pay.test/x", { open, watch: () => stop })).toEqual({ ok: false, error: "open_failed", reason });
    expect(stop).toHaveBeenCalledTimes(1);
  });

  const backendAnswering = (status: number, body: unknown): BillingDeps => ({
    token: async () => "tok",
    baseUrl: () => "http://backend.test",
    fetchImpl: async () => new Response(JSON.stringify(body), { status }),
  });

  it.each([
    ["an https checkout", { checkout_url: "https://pay.test/c" }, true, "Checkout opened. Your wallet refreshes when you return.", undefined],
    ["an http checkout", { checkout_url: "http://pay.test/c" }, false, "The payment page address is not secure.", "insecure_url"],
    ["a javascript address", { checkout_url: "javascript:alert(1)" }, false, "The payment page address is not secure.", "insecure_url"],
  ])("starts %s", async (_n, body, opened, message, errorKind) => {
    const open = vi.fn(async (url: string) => ({ mode: "external", url }));
    const result = await startCheckout({ pack_id: "p" }, { backend: backendAnswering(200, body), open, watch: () => () => {} });
    expect(result).toEqual({ ok: opened, message, ...(errorKind ? { errorKind } : {}) });
    expect(open).toHaveBeenCalledTimes(opened ? 1 : 0);
  });

  it.each([
    ["https://pay.test/c", "hosted", true],
    ["http://127.0.0.1:47831/stand-in/portal", "hosted", false],
    ["http://127.0.0.1:47831/stand-in/portal", "test", true],
    ["http://localhost:47831/stand-in/portal", "test", false],
    ["http://pay.test/c", "test", false],
    ["javascript:alert(1)", "test", false],
  ] as const)("%s is a payment address for a %s build: %s", (url, provider, secure) => {
    expect(isSecureBillingUrl(url, provider)).toBe(secure);
  });

  it("shows the backend's failure and the opener's", async () => {
    const open = vi.fn(async () => ({ mode: "blocked", reason: "no" }));
    expect(await openBillingPortal({ backend: backendAnswering(502, {}), open })).toEqual({
      ok: false,
      message: "Payment provider unavailable - try again later.",
      errorKind: "stripe_error",
    });
    expect(await openBillingPortal({ backend: backendAnswering(200, { portal_url: "https://p.test" }), open, watch: () => () => {} })).toEqual({
      ok: false,
      message: "Could not open the billing portal.",
      errorKind: "open_failed",
    });
    await flush();
  });
});
