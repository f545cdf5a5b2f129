// The wallet in the top bar: the rounded total, its tone, and a click to refresh.
import { Show, type JSX } from "solid-js";
import { translate as t } from "../../i18n/translate";
import { Icon } from "../../ui/icons";
import type { LoadStatus, Wallet } from "../account/account";
import { refreshWallet, totalSparks, walletState } from "../account/account.store";
import "./billing.css";

export const LOW_BALANCE = 100;

export interface BalanceView {
  hidden: boolean;
  tone: "ready" | "low" | "offline" | "loading";
  label: string;
  aria: string;
  title: string;
}

/** Halves round up; a negative total shows 0. */
export function balanceAmount(total: number): number {
  return Math.max(0, Math.floor(total + 0.5));
}

export function balanceView(state: LoadStatus<Wallet>): BalanceView {
  if (state.status === "ready") {
    const total = totalSparks(state.data);
    const rounded = balanceAmount(total);
    const amount = String(rounded);
    const breakdown = t("hub.balance.breakdown", {
      free: state.data.free_daily_balance,
      plan: state.data.plan_balance,
      pack: state.data.pack_balance,
    });
    // Judged on the amount shown: 100.4 shows as 100 and is low.
    const low = rounded <= LOW_BALANCE;
    return {
      hidden: false,
      tone: low ? "low" : "ready",
      label: t("hub.balance.sparks", { amount }),
      aria: t("hub.balance.aria.ready", { amount }),
      title: low ? t("hub.balance.title.low", { breakdown }) : breakdown,
    };
  }
  if (state.status === "error") {
    const kind = state.error.kind;
    return {
      hidden: kind === "auth_expired" || kind === "unauthenticated",
      tone: "offline",
      label: t("hub.balance.offline.label"),
      aria: t("hub.balance.aria.offline"),
      title: t("hub.balance.title.offline"),
    };
  }
  return {
    hidden: false,
    tone: "loading",
    label: t("hub.balance.loading.label"),
    aria: t("hub.balance.aria.loading"),
    title: t("hub.balance.title.loading"),
  };
}

export interface BalancePillProps {
  wallet?: () => LoadStatus<Wallet>;
  signedIn?: boolean;
  refresh?: () => unknown;
}

export function BalancePill(props: BalancePillProps): JSX.Element {
  const view = () => balanceView((props.wallet ?? walletState)());
  return (
    <Show when={props.signedIn !== false && !view().hidden}>
      <button
        type="button"
        class="billing-balance-pill"
        classList={{
          "is-loading": view().tone === "loading",
          "is-low": view().tone === "low",
          "is-offline": view().tone === "offline",
        }}
        data-balance-tone={view().tone}
        aria-label={view().aria}
        title={view().title}
        onClick={() => void Promise.resolve((props.refresh ?? refreshWallet)()).catch(() => {})}
      >
        <Icon name="spark" size={14} aria-hidden="true" />
        <span>{view().label}</span>
      </button>
    </Show>
  );
}
