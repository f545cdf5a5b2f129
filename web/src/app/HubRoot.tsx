import { onMount, type JSX } from "solid-js";
import { KavoRuntimeBridge } from "../features/voice/KavoRuntimeBridge";

/** The signed-in hub behind the access gate; once it stands the splash may leave. */
export function HubRoot(props: { onMounted: () => void }): JSX.Element {
  onMount(() => props.onMounted());
  return (
    <div class="kavo-hub-root" data-kavo-root="hub">
      <KavoRuntimeBridge hotkeyOwner={true} audioOwner={true} />
    </div>
  );
}
