import type { JSX } from "solid-js";
import { translate } from "../../i18n/translate";

/** One centred loading line over the whole window. */
export function BootstrapLoading(): JSX.Element {
  return <div class="kavo-auth-root kavo-auth-loading">{translate("auth.bootstrap.loading")}</div>;
}

/** The hub's authentication root; shows the loading line while sign-in is not available. */
export function AuthRoot(): JSX.Element {
  return <BootstrapLoading />;
}
