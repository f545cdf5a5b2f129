import { createEffect, Match, Switch, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { AccessGate } from "./AccessGate";
import { alphaStatus, checkAccessGate } from "./alphaStatus.store";
import { currentUser, isLoaded, useAuth } from "./auth.store";
import { SignInScreen } from "./SignInScreen";

/** One centred loading line over the whole window. */
export function BootstrapLoading(): JSX.Element {
  return <div class="kavo-auth-root kavo-auth-loading">{translate("auth.bootstrap.loading")}</div>;
}

/**
 * The hub's authentication root: the loading line, the sign-in screen, then the
 * access gate around the signed-in hub. `onGateDecided` runs once a sign-in or
 * verdict screen stands, so the splash can leave.
 */
export function AuthRoot(props: { onGateDecided: () => void; children?: JSX.Element }): JSX.Element {
  useAuth();
  createEffect(() => {
    checkAccessGate(isLoaded(), currentUser() !== null, alphaStatus(), props.onGateDecided);
  });
  return (
    <Switch fallback={<BootstrapLoading />}>
      <Match when={isLoaded() && currentUser() === null}>
        <SignInScreen />
      </Match>
      <Match when={isLoaded() && currentUser() !== null}>
        <AccessGate>{props.children}</AccessGate>
      </Match>
    </Switch>
  );
}
