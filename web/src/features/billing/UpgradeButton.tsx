// "Upgrade" on the free plan opens the plan picker; any other plan manages billing
// in the payment provider's portal.
import { createSignal, Show, type JSX } from "solid-js";
import { translate as t } from "../../i18n/translate";
import type { LoadStatus, MeData } from "../account/account";
import { meState } from "../account/account.store";
import { openBillingPortal, type ActionResult } from "./billingActions";
import { PlanPickerDialog } from "./PlanPickerDialog";
import "./billing.css";

export function upgradeAction(me: LoadStatus<MeData>): "upgrade" | "manage" {
  const plan = me.status === "ready" ? me.data.profile.plan_id : null;
  return !plan || plan === "free" ? "upgrade" : "manage";
}

export interface UpgradeButtonProps {
  me?: () => LoadStatus<MeData>;
  openPortal?: () => Promise<ActionResult>;
}

export function UpgradeButton(props: UpgradeButtonProps): JSX.Element {
  const [picker, setPicker] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [message, setMessage] = createSignal<string | null>(null);
  const action = () => upgradeAction((props.me ?? meState)());
  const click = async () => {
    setMessage(null);
    if (action() === "upgrade") {
      setPicker(true);
      return;
    }
    if (busy()) return;
    setBusy(true);
    try {
      setMessage((await (props.openPortal ?? openBillingPortal)()).message);
    } finally {
      setBusy(false);
    }
  };
  return (
    <span class="billing-upgrade">
      <button
        type="button"
        class="billing-upgrade-button"
        data-billing-action={action()}
        disabled={busy()}
        aria-label={t(action() === "upgrade" ? "hub.billing.action.upgrade.aria" : "hub.billing.action.manage.aria")}
        onClick={() => void click()}
      >
        {busy() ? t("hub.billing.opening") : t(action() === "upgrade" ? "hub.billing.action.upgrade" : "hub.billing.action.manage")}
      </button>
      <Show when={message()}>
        <span class="billing-message" role="status">
          {message()}
        </span>
      </Show>
      <Show when={picker()}>
        <PlanPickerDialog onClose={() => setPicker(false)} />
      </Show>
    </span>
  );
}
