import { Match, onMount, Switch, type JSX } from "solid-js";
import { AuthRoot } from "../features/auth/AuthRoot";
import { signOut } from "../features/auth/auth.store";
import { OverlayApp } from "../features/overlay/OverlayApp";
import { KavoRuntimeBridge } from "../features/voice/KavoRuntimeBridge";
import { SplashScreen } from "../features/splash/SplashScreen";
import { SessionWiring } from "../features/wiring/SessionWiring";
import { gateDecided, markGateDecided } from "./gate.store";
import { listenStateOwnerChanges } from "../features/sync/stateOwner";
import { HubRoot } from "./HubRoot";
import type { WindowMode } from "./windowMode";

/** The overlay role shows only the overlay; the hub shows the splash beside the authentication root. */
export function AppRoot(props: { mode: WindowMode }): JSX.Element {
  // An account switch in either window reloads both.
  onMount(() => void listenStateOwnerChanges());
  return (
    <Switch>
      <Match when={props.mode === "overlay"}>
        <KavoRuntimeBridge hotkeyOwner={false} audioOwner={false} />
        <OverlayApp />
      </Match>
      <Match when={props.mode === "hub"}>
        <SplashScreen ready={gateDecided()} />
        <AuthRoot onGateDecided={markGateDecided}>
          <SessionWiring signOut={signOut} />
          <HubRoot onMounted={markGateDecided} />
        </AuthRoot>
      </Match>
    </Switch>
  );
}
