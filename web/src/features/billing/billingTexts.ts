// Billing texts: error messages, prices and the purchase lock of the plan picker.
import type { TranslationKey } from "../../i18n/en";
import { translate } from "../../i18n/translate";
import type { LoadStatus, Subscription } from "../account/account";
import type { BillingError, BillingInterval, BillingPlan } from "./billingApi";

const ERROR_KEYS: Record<BillingError["kind"], TranslationKey> = {
  auth_expired: "hub.billing.error.auth_expired",
  unauthenticated: "hub.billing.error.auth_expired",
  price_not_configured: "hub.billing.error.price_not_configured",
  stripe_error: "hub.billing.error.stripe_error",
  network_error: "hub.billing.error.network",
  validation_failed: "hub.billing.error.validation_failed",
  not_found: "hub.billing.error.not_found",
  unknown: "hub.billing.error.unknown",
};

export function billingErrorText(error: BillingError): string {
  return translate(ERROR_KEYS[error.kind]);
}

/** "$10" for whole dollars, "$9.99" otherwise. */
export function formatUsdCents(cents: number): string {
  const dollars = cents / 100;
  return `$${Number.isInteger(dollars) ? String(dollars) : dollars.toFixed(2)}`;
}

export function planPriceText(plan: BillingPlan, interval: BillingInterval): string {
  if (plan.plan_id === "free") return "$0";
  const cents = interval === "year" ? plan.yearly_price_usd_cents : plan.monthly_price_usd_cents;
  if (cents === null) return translate("hub.billing.plan.not_configured");
  const price = formatUsdCents(cents);
  return translate(interval === "year" ? "hub.billing.plan.price_per_year" : "hub.billing.plan.price_per_month", { price });
}

export interface PurchaseLock {
  purchaseLocked: boolean;
  confirmedActive: boolean;
  currentPlanId: string;
}

export function purchaseLock(state: LoadStatus<Subscription | null>): PurchaseLock {
  if (state.status === "ready" && state.data) {
    return { purchaseLocked: true, confirmedActive: true, currentPlanId: state.data.plan_id };
  }
  return { purchaseLocked: state.status !== "ready", confirmedActive: false, currentPlanId: "free" };
}
