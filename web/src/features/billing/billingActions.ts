// Purchases happen in the system browser: the backend's checkout or portal address
// is opened there, and the hub refreshes the account when its window is focused again.
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import type { TranslationKey } from "../../i18n/en";
import { translate } from "../../i18n/translate";
import type { Unlisten } from "../../native/bridge";
import { onFocusChanged } from "../../native/window";
import { refreshMe, refreshSubscription, refreshWallet } from "../account/account.store";
import { openExternal } from "../browser/browser.store";
import { createCheckout, createPortal, type BillingDeps, type BillingResult, type CheckoutBody } from "./billingApi";
import { billingErrorText } from "./billingTexts";

export const FOCUS_WATCH_MS = 300_000;

export interface FocusSource {
  /** Calls the handler each time the window gains the focus. */
  onFocus(handler: () => void): Promise<Unlisten>;
}

export const mainWindowFocus: FocusSource = {
  onFocus: (handler) => onFocusChanged((focused) => focused && handler()),
};

export async function refreshAccount(): Promise<void> {
  await Promise.allSettled([refreshMe(), refreshWallet(), refreshSubscription()]);
}

/** Runs `refresh` once at the window's next focus within five minutes; the answer stops watching. */
export function watchFocusRefresh(
  refresh: () => unknown = refreshAccount,
  source: FocusSource = mainWindowFocus,
  timeoutMs = FOCUS_WATCH_MS,
): () => void {
  let done = false;
  let unlisten: Unlisten | null = null;
  const stop = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    unlisten?.();
    unlisten = null;
  };
  const timer = setTimeout(stop, timeoutMs);
  source
    .onFocus(() => {
      if (done) return;
      stop();
      void Promise.resolve()
        .then(refresh)
        .catch(() => {});
    })
    .then(
      (u) => {
        if (done) u();
        else unlisten = u;
      },
      () => {},
    );
  return stop;
}

export type OpenOutcome = { ok: true; mode: "external"; url: string } | { ok: false; error: "open_failed"; reason: string };

export type Opener = (url: string) => Promise<{ mode: string; url?: string; reason?: string }>;

export interface OpenDeps {
  open?: Opener;
  watch?: () => () => void;
}

export async function openBillingUrl(url: string, deps: OpenDeps = {}): Promise<OpenOutcome> {
  const stop = (deps.watch ?? (() => watchFocusRefresh()))();
  try {
    const result = await (deps.open ?? openExternal)(url);
    if (result.mode === "external") return { ok: true, mode: "external", url: result.url ?? url };
    stop();
    return { ok: false, error: "open_failed", reason: result.reason ?? "not opened" };
  } catch (e) {
    stop();
    return { ok: false, error: "open_failed", reason: e instanceof Error ? e.message : String(e) };
  }
}

/** Payment pages are only ever opened over https; a test build also opens its loopback backend's stand-ins. */
export function isSecureBillingUrl(url: string, provider: AuthProvider = AUTH_PROVIDER): boolean {
  try {
    const u = new URL(url);
    if (provider === "test" && u.protocol === "http:" && u.hostname === "127.0.0.1") return true;
    return u.protocol === "https:" && u.hostname !== "";
  } catch {
    return false;
  }
}

export interface ActionResult {
  ok: boolean;
  message: string;
  errorKind?: string;
}

export interface BillingActionDeps extends OpenDeps {
  backend?: BillingDeps;
}

async function openFromBackend(
  pending: Promise<BillingResult<string>>,
  opened: TranslationKey,
  failed: TranslationKey,
  deps: OpenDeps,
): Promise<ActionResult> {
  const result = await pending;
  if (!result.ok) return { ok: false, message: billingErrorText(result.error), errorKind: result.error.kind };
  if (!isSecureBillingUrl(result.data)) {
    return { ok: false, message: translate("hub.billing.error.insecure_url"), errorKind: "insecure_url" };
  }
  const open = await openBillingUrl(result.data, deps);
  return open.ok ? { ok: true, message: translate(opened) } : { ok: false, message: translate(failed), errorKind: "open_failed" };
}

export function startCheckout(body: CheckoutBody, deps: BillingActionDeps = {}): Promise<ActionResult> {
  return openFromBackend(createCheckout(body, deps.backend), "hub.billing.checkout.opened", "hub.billing.checkout.open_failed", deps);
}

export function openBillingPortal(deps: BillingActionDeps = {}): Promise<ActionResult> {
  return openFromBackend(createPortal(deps.backend), "hub.billing.portal.opened", "hub.billing.portal.open_failed", deps);
}
