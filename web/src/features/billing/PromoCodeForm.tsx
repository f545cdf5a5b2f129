// The promo code form of the profile menu.
import { createSignal, Show, type JSX } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { translate as t, type TranslateValues } from "../../i18n/translate";
import { refreshWallet } from "../account/account.store";
import { isValidPromoCode, promoErrorKey, redeemPromoCode, type PromoResult } from "./promo";
import "./billing.css";

export type Toast = (key: TranslationKey, vars?: TranslateValues) => void;

export interface PromoCodeFormProps {
  signedIn: boolean;
  redeem?: (code: string) => Promise<PromoResult>;
  refreshWallet?: () => Promise<unknown>;
  toast?: Toast;
}

let nextFormId = 0;

export function PromoCodeForm(props: PromoCodeFormProps): JSX.Element {
  const id = `promo-code-${++nextFormId}`;
  const [code, setCode] = createSignal("");
  const [status, setStatus] = createSignal<"idle" | "submitting" | "success" | "error">("idle");
  const [errorKey, setErrorKey] = createSignal<TranslationKey | null>(null);
  const canSubmit = () => status() !== "submitting" && isValidPromoCode(code());
  const toast: Toast = (key, vars) => props.toast?.(key, vars);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (!canSubmit()) return;
    setStatus("submitting");
    setErrorKey(null);
    const result = await (props.redeem ?? redeemPromoCode)(code().trim());
    if (!result.ok) {
      setStatus("error");
      setErrorKey(promoErrorKey(result.error));
      return;
    }
    setCode("");
    if (result.value.reason === "redeemed") {
      setStatus("success");
      toast("hub.promo.success", { amount: result.value.amount_credited });
      void Promise.resolve()
        .then(() => (props.refreshWallet ?? refreshWallet)())
        .catch(() => {});
    } else {
      setStatus("idle");
      toast("hub.promo.already_redeemed");
    }
  };

  return (
    <Show when={props.signedIn}>
      <form class="billing-promo" onSubmit={(e) => void submit(e)}>
        <label for={id}>{t("hub.promo.title")}</label>
        <div class="billing-promo-row">
          <input
            id={id}
            name="promo-code"
            autocomplete="off"
            spellcheck={false}
            autocapitalize="characters"
            placeholder={t("hub.promo.placeholder")}
            value={code()}
            disabled={status() === "submitting"}
            aria-invalid={status() === "error"}
            aria-describedby={status() === "error" ? `${id}-error` : undefined}
            onInput={(e) => {
              setCode(e.currentTarget.value);
              if (status() === "error") {
                setStatus("idle");
                setErrorKey(null);
              }
            }}
          />
          <button type="submit" class={status() === "submitting" ? "is-busy" : undefined} disabled={!canSubmit()}>
            {status() === "submitting" ? t("hub.promo.redeeming") : t("hub.promo.redeem")}
          </button>
        </div>
        <Show when={status() === "error" && errorKey()}>
          {(key) => (
            <div id={`${id}-error`} class="billing-promo-error" role="alert">
              {t(key())}
            </div>
          )}
        </Show>
      </form>
    </Show>
  );
}
