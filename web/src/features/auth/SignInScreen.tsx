import { createSignal, onCleanup, onMount, Show, type JSX } from "solid-js";
import { translate, type TranslationKey } from "../../i18n/translate";
import { authError } from "./auth.store";
import {
  cancelPendingAuth,
  checkLaunchDeepLinks,
  listenAuthDeepLinks,
  startBrowserLogin,
  type AuthDeepLinkResult,
} from "./handshake";

export const BRAND_TITLE = "Kavo Mate";

type ScreenState = { kind: "idle" } | { kind: "waiting" } | { kind: "signing-in" } | { kind: "error"; message: string };

const RESULT_TEXTS: Record<Exclude<AuthDeepLinkResult, "signed-in">, TranslationKey> = {
  "verification-failed": "auth.error.verification_failed",
  "ticket-failed": "auth.error.ticket_failed",
  "already-used": "auth.error.already_used",
  ignored: "auth.error.not_expected",
};

/** The card in front of the hub while nobody is signed in. */
export function SignInScreen(): JSX.Element {
  const [state, setState] = createSignal<ScreenState>({ kind: "idle" });

  const onResult = (result: AuthDeepLinkResult) => {
    if (result === "signed-in") setState({ kind: "signing-in" });
    else setState({ kind: "error", message: translate(RESULT_TEXTS[result]) });
  };

  const begin = () => {
    setState({ kind: "waiting" });
    startBrowserLogin().catch((e: unknown) => {
      const detail = e instanceof Error ? e.message : String(e);
      setState({ kind: "error", message: translate("auth.error.browser_open_failed", { detail }) });
    });
  };

  const retry = () => {
    cancelPendingAuth();
    begin();
  };

  onMount(() => {
    const stop = listenAuthDeepLinks(onResult);
    onCleanup(stop);
    void checkLaunchDeepLinks().then((result) => {
      if (result !== undefined) onResult(result);
    });
  });

  const busy = () => state().kind === "waiting" || state().kind === "signing-in";
  const cta = () =>
    state().kind === "waiting"
      ? translate("auth.screen.cta.waiting")
      : state().kind === "signing-in"
        ? translate("auth.screen.cta.signing_in")
        : translate("auth.screen.cta.continue");
  const errorMessage = () => {
    const s = state();
    return s.kind === "error" ? s.message : null;
  };

  return (
    <div class="kavo-auth-root kavo-auth-signin">
      <div class="kavo-auth-card" data-kavo-screen="sign-in">
        <h1 class="kavo-auth-title">{BRAND_TITLE}</h1>
        <p class="kavo-auth-subtitle">{translate("auth.screen.subtitle")}</p>
        <Show when={authError()}>
          {(detail) => (
            <p class="kavo-auth-error" role="alert">
              {translate("auth.screen.setup_error", { detail: detail() })}
            </p>
          )}
        </Show>
        <Show when={errorMessage()}>
          {(message) => (
            <p class="kavo-auth-error" role="alert">
              {message()}
            </p>
          )}
        </Show>
        <button type="button" class="kavo-auth-cta" disabled={busy()} onClick={begin}>
          {cta()}
        </button>
        <Show when={state().kind === "waiting" || state().kind === "error"}>
          <button type="button" class="kavo-auth-secondary" onClick={retry}>
            {translate("auth.screen.retry")}
          </button>
        </Show>
        <p class="kavo-auth-note">{translate("auth.screen.note")}</p>
      </div>
    </div>
  );
}
