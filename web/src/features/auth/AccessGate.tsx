import { createEffect, Match, on, onCleanup, Switch, type JSX } from "solid-js";
import { translate, type TranslationKey } from "../../i18n/translate";
import {
  ALPHA_RECHECK_INTERVAL_MS,
  alphaStatus,
  refreshAlphaStatus,
  shouldCheckAlphaStatusNow,
  type AlphaReason,
} from "./alphaStatus.store";
import { currentUser, signOut } from "./auth.store";
import { BRAND_TITLE } from "./SignInScreen";

const DENIED_TEXTS: Record<"invite_expired" | "invite_revoked" | "waitlist", { title: TranslationKey; body: TranslationKey }> = {
  invite_expired: { title: "auth.alpha.invite_expired.title", body: "auth.alpha.invite_expired.body" },
  invite_revoked: { title: "auth.alpha.invite_revoked.title", body: "auth.alpha.invite_revoked.body" },
  waitlist: { title: "auth.alpha.waitlist.title", body: "auth.alpha.waitlist.body" },
};

function checkNow(): void {
  const user = currentUser();
  if (!user) return;
  void refreshAlphaStatus(user);
}

export function AccessDeniedScreen(props: { reason: AlphaReason }): JSX.Element {
  const texts = () =>
    props.reason === "invite_expired" || props.reason === "invite_revoked" ? DENIED_TEXTS[props.reason] : DENIED_TEXTS.waitlist;
  const account = () => currentUser()?.email || translate("auth.alpha.signed_in_as.fallback");
  return (
    <div class="kavo-auth-root">
      <div class="kavo-auth-card" data-kavo-screen="access-denied">
        <h1 class="kavo-auth-title">{translate(texts().title)}</h1>
        <p class="kavo-auth-body">{translate(texts().body)}</p>
        <p class="kavo-auth-account">{translate("auth.alpha.signed_in_as", { account: account() })}</p>
        <button type="button" class="kavo-auth-cta" onClick={checkNow}>
          {translate("auth.alpha.check_again")}
        </button>
        <button type="button" class="kavo-auth-secondary" onClick={() => void signOut()}>
          {translate("auth.alpha.sign_out")}
        </button>
      </div>
    </div>
  );
}

export function AccessErrorScreen(): JSX.Element {
  return (
    <div class="kavo-auth-root">
      <div class="kavo-auth-card" data-kavo-screen="access-error">
        <h1 class="kavo-auth-title">{BRAND_TITLE}</h1>
        <p class="kavo-auth-error" role="alert">
          {translate("auth.alpha.error.body")}
        </p>
        <button type="button" class="kavo-auth-cta" onClick={checkNow}>
          {translate("auth.alpha.error.try_again")}
        </button>
        <button type="button" class="kavo-auth-secondary" onClick={() => void signOut()}>
          {translate("auth.alpha.sign_out")}
        </button>
      </div>
    </div>
  );
}

/** Shows its children only to a user the backend admits. */
export function AccessGate(props: { children: JSX.Element }): JSX.Element {
  const recheck = () => {
    const user = currentUser();
    if (user && shouldCheckAlphaStatusNow(false, alphaStatus().status === "ready", user.id)) void refreshAlphaStatus(user);
  };

  createEffect(on(currentUser, recheck));

  createEffect(
    on(
      () => alphaStatus().status === "ready",
      (ready) => {
        if (!ready) return;
        const timer = setInterval(recheck, ALPHA_RECHECK_INTERVAL_MS);
        onCleanup(() => clearInterval(timer));
      },
    ),
  );

  const verdict = () => alphaStatus();
  return (
    <Switch
      fallback={
        <div class="kavo-auth-root">
          <div class="kavo-auth-card" data-kavo-screen="access-checking">
            <h1 class="kavo-auth-title">{BRAND_TITLE}</h1>
            <p class="kavo-auth-subtitle">{translate("auth.alpha.checking")}</p>
          </div>
        </div>
      }
    >
      <Match when={verdict().status === "ready" && (verdict() as { hasAccess: boolean }).hasAccess}>{props.children}</Match>
      <Match when={verdict().status === "ready"}>
        <AccessDeniedScreen reason={(verdict() as { reason: AlphaReason }).reason} />
      </Match>
      <Match when={verdict().status === "error"}>
        <AccessErrorScreen />
      </Match>
    </Switch>
  );
}
