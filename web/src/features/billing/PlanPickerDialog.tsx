// The plan picker: subscriptions by interval and Spark packs, each bought through
// a hosted checkout page in the system browser.
import { createSignal, For, Match, onMount, Show, Switch, type JSX } from "solid-js";
import { translate as t } from "../../i18n/translate";
import { Modal } from "../../ui/Modal";
import type { LoadStatus, Subscription } from "../account/account";
import { refreshSubscription, subscriptionState } from "../account/account.store";
import {
  fetchBillingCatalog,
  type BillingCatalog,
  type BillingInterval,
  type BillingResult,
  type CheckoutBody,
} from "./billingApi";
import { startCheckout, type ActionResult } from "./billingActions";
import { billingErrorText, formatUsdCents, planPriceText, purchaseLock } from "./billingTexts";
import "./billing.css";

type CatalogState = { status: "loading" } | { status: "ready"; catalog: BillingCatalog } | { status: "error"; message: string };

export interface PlanPickerDialogProps {
  onClose: () => void;
  subscription?: () => LoadStatus<Subscription | null>;
  loadCatalog?: () => Promise<BillingResult<BillingCatalog>>;
  checkout?: (body: CheckoutBody) => Promise<ActionResult>;
}

export function PlanPickerDialog(props: PlanPickerDialogProps): JSX.Element {
  const [catalog, setCatalog] = createSignal<CatalogState>({ status: "loading" });
  const [interval, setInterval] = createSignal<BillingInterval>("month");
  const [busy, setBusy] = createSignal<string | null>(null);
  const [message, setMessage] = createSignal<string | null>(null);
  const subscription = () => (props.subscription ?? subscriptionState)();
  const lock = () => purchaseLock(subscription());

  const load = async () => {
    setCatalog({ status: "loading" });
    const result = await (props.loadCatalog ?? fetchBillingCatalog)();
    setCatalog(result.ok ? { status: "ready", catalog: result.data } : { status: "error", message: billingErrorText(result.error) });
  };

  onMount(() => {
    void load();
    if (!props.subscription) void refreshSubscription();
  });

  const buy = async (key: string, body: CheckoutBody) => {
    if (busy() !== null) return;
    setMessage(null);
    setBusy(key);
    try {
      setMessage((await (props.checkout ?? startCheckout)(body)).message);
    } finally {
      setBusy(null);
    }
  };

  return (
    <Modal
      onClose={props.onClose}
      backdropClass="billing-modal-backdrop"
      class="billing-modal"
      aria-labelledby="billing-modal-title"
    >
      <header class="billing-modal-head">
        <div>
          <div class="billing-modal-kicker">{t("hub.billing.modal.kicker")}</div>
          <h2 class="billing-modal-title" id="billing-modal-title">
            {t("hub.billing.modal.title")}
          </h2>
        </div>
        <button type="button" class="billing-modal-close" aria-label={t("hub.billing.modal.close.aria")} onClick={() => props.onClose()}>
          ×
        </button>
      </header>
      <Switch>
        <Match when={catalog().status === "loading"}>
          <div class="billing-dots" role="status" aria-label={t("hub.billing.state.loading.aria")}>
            •••
          </div>
        </Match>
        <Match when={catalog().status === "error" && (catalog() as { message: string })}>
          {(c) => (
            <div class="billing-state" role="alert">
              <strong>{t("hub.billing.state.error.title")}</strong>
              <p>{c().message}</p>
              <button type="button" onClick={() => void load()}>
                {t("hub.billing.state.retry")}
              </button>
            </div>
          )}
        </Match>
        <Match when={catalog().status === "ready" && (catalog() as { catalog: BillingCatalog }).catalog}>
          {(c) => (
            <Show
              when={c().stripe_configured}
              fallback={
                <div class="billing-state">
                  <strong>{t("hub.billing.state.disabled.title")}</strong>
                  <p>{t("hub.billing.state.disabled.body")}</p>
                </div>
              }
            >
              <div class="billing-interval" role="group" aria-label={t("hub.billing.interval.aria")}>
                <For each={["month", "year"] as const}>
                  {(value) => (
                    <button type="button" aria-pressed={interval() === value} onClick={() => setInterval(value)}>
                      {t(value === "month" ? "hub.billing.interval.month" : "hub.billing.interval.year")}
                    </button>
                  )}
                </For>
              </div>
              <section>
                <h3>{t("hub.billing.section.subscriptions")}</h3>
                <Show when={lock().confirmedActive}>
                  <p class="billing-message">{t("hub.billing.plan.switch_hint")}</p>
                </Show>
                <div class="billing-cards kavo-plan-grid">
                  <For each={c().plans}>
                    {(plan) => {
                      const key = `plan:${plan.plan_id}`;
                      const price = () => planPriceText(plan, interval());
                      const isFree = plan.plan_id === "free";
                      const checking = () => lock().purchaseLocked && !lock().confirmedActive && !isFree;
                      return (
                        <button
                          type="button"
                          class="billing-card"
                          data-plan-id={plan.plan_id}
                          disabled={isFree || busy() !== null || lock().purchaseLocked}
                          title={checking() ? t("hub.billing.plan.checking") : undefined}
                          aria-label={t("hub.billing.plan.aria", { name: plan.display_name, price: price(), sparks: plan.monthly_sparks })}
                          onClick={() => {
                            if (isFree || lock().purchaseLocked) return;
                            void buy(key, { plan_id: plan.plan_id, billing_interval: interval() });
                          }}
                        >
                          <strong>{plan.display_name}</strong>
                          <span>{price()}</span>
                          <span>{t("hub.billing.plan.sparks_per_month", { sparks: plan.monthly_sparks })}</span>
                          <Show when={busy() === key}>
                            <span class="billing-card-tag">{t("hub.billing.opening")}</span>
                          </Show>
                          <Show when={busy() !== key && lock().confirmedActive && plan.plan_id === lock().currentPlanId}>
                            <span class="billing-card-tag">{t("hub.billing.plan.current")}</span>
                          </Show>
                        </button>
                      );
                    }}
                  </For>
                </div>
              </section>
              <section>
                <h3>{t("hub.billing.section.packs")}</h3>
                <div class="billing-cards kavo-plan-grid">
                  <For each={c().token_packs}>
                    {(pack) => {
                      const key = `pack:${pack.pack_id}`;
                      const price = formatUsdCents(pack.price_usd_cents);
                      return (
                        <button
                          type="button"
                          class="billing-card"
                          data-pack-id={pack.pack_id}
                          disabled={busy() !== null}
                          aria-label={t("hub.billing.pack.aria", { name: pack.display_name, price, sparks: pack.sparks })}
                          onClick={() => void buy(key, { pack_id: pack.pack_id })}
                        >
                          <strong>{pack.display_name}</strong>
                          <span>{price}</span>
                          <span>{t("hub.billing.pack.sparks", { sparks: pack.sparks })}</span>
                          <Show when={busy() === key}>
                            <span class="billing-card-tag">{t("hub.billing.opening")}</span>
                          </Show>
                        </button>
                      );
                    }}
                  </For>
                </div>
              </section>
            </Show>
          )}
        </Match>
      </Switch>
      <Show when={message()}>
        <p class="billing-message" role="status" data-billing-message="">
          {message()}
        </p>
      </Show>
    </Modal>
  );
}
