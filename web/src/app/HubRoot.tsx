import type { JSX } from "solid-js";
import { KavoRuntimeBridge } from "../features/voice/KavoRuntimeBridge";
import { meState, refreshMe, refreshSubscription, refreshWallet, walletState } from "../features/account/account.store";
import { signOut } from "../features/auth/auth.store";
import { HubApp } from "../features/hub/HubApp";
import { startClientStateSync } from "../features/sync/clientState.store";
import { hubScreens } from "./hubScreens";

/** The signed-in account's part of the hub: the sync and the account, never in demo mode. */
function startAccount(): void {
  void startClientStateSync();
  void refreshMe();
  void refreshWallet();
  void refreshSubscription();
}

function isExpiredSignIn(state: ReturnType<typeof meState> | ReturnType<typeof walletState>): boolean {
  return state.status === "error" && (state.error.kind === "auth_expired" || state.error.kind === "unauthenticated");
}

/** The signed-in hub behind the access gate; once it stands the splash may leave. */
export function HubRoot(props: { onMounted: () => void }): JSX.Element {
  const query = new URLSearchParams(globalThis.location?.search ?? "");
  const demo = query.get("demo") === "1";
  // The frame's start-up first lets the splash go, then the account starts.
  const mounted = () => {
    props.onMounted();
    if (!demo) startAccount();
  };
  return (
    <div class="kavo-hub-root" data-kavo-root="hub">
      <KavoRuntimeBridge hotkeyOwner={true} audioOwner={true} />
      <HubApp
        demo={demo}
        queryScreen={query.get("screen")}
        screens={hubScreens}
        debug={query.get("debug") === "1"}
        onMounted={mounted}
        profileReady={() => meState().status === "ready"}
        authExpired={() => isExpiredSignIn(meState()) || isExpiredSignIn(walletState())}
        signOut={() => void signOut()}
      />
    </div>
  );
}
