import { onMount, type JSX } from "solid-js";
import { KavoRuntimeBridge } from "../features/voice/KavoRuntimeBridge";
import { meState, refreshMe, refreshSubscription, refreshWallet, walletState } from "../features/account/account.store";
import { signOut } from "../features/auth/auth.store";
import { HubApp } from "../features/hub/HubApp";
import { loadSessionHistory, registerHistoryPersistence } from "../features/history/sessionHistory.store";
import { activeSession } from "../features/sessions/sessions.store";
import { startClientStateSync } from "../features/sync/clientState.store";
import { hubScreens } from "./hubScreens";

/** What the signed-in hub starts once: history saving, the active session's turns, the sync, the account. */
function startSignedInHub(): void {
  registerHistoryPersistence();
  void loadSessionHistory(activeSession().sessionId);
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
  onMount(() => {
    startSignedInHub();
    props.onMounted();
  });
  return (
    <div class="kavo-hub-root" data-kavo-root="hub">
      <KavoRuntimeBridge hotkeyOwner={true} audioOwner={true} />
      <HubApp
        queryScreen={query.get("screen")}
        screens={hubScreens}
        debug={query.get("debug") === "1"}
        profileReady={() => meState().status === "ready"}
        authExpired={() => isExpiredSignIn(meState()) || isExpiredSignIn(walletState())}
        signOut={() => void signOut()}
      />
    </div>
  );
}
