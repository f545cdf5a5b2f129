// Mounts the game profile's Knowledge or Memory tab for one game over the hub, for the
// app's end-to-end tests (the profile screen they belong in comes later). Installed as
// `window.__KAVO_KNOWLEDGE_PROBE__` only in builds that sign in with the test provider.
import { render } from "solid-js/web";
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import type { KnowledgeGame } from "../../features/knowledge/excludedSources";
import { KnowledgeTab } from "../../features/knowledge/KnowledgeTab";
import { MemoryTab } from "../../features/knowledge/MemoryTab";
import type { BehaviorMode } from "../../features/sessions/sessionRecord";

export const KNOWLEDGE_PROBE_ID = "kavo-knowledge-probe";

export interface KnowledgeProbe {
  mountKnowledge(game: KnowledgeGame, behaviorMode?: BehaviorMode): void;
  mountMemory(game: KnowledgeGame): void;
  /** Unmounts the tab shown, as leaving it does. */
  unmount(): void;
}

declare global {
  interface Window {
    __KAVO_KNOWLEDGE_PROBE__?: KnowledgeProbe;
  }
}

export function installKnowledgeProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  let dispose: (() => void) | undefined;
  const unmount = () => {
    dispose?.();
    dispose = undefined;
    target.document.getElementById(KNOWLEDGE_PROBE_ID)?.remove();
  };
  const mount = (view: () => ReturnType<typeof KnowledgeTab>) => {
    unmount();
    const host = target.document.createElement("div");
    host.id = KNOWLEDGE_PROBE_ID;
    host.setAttribute(
      "style",
      "position:fixed;inset:0;z-index:2147483000;overflow:auto;padding:16px;background:var(--k-bg, #101018)",
    );
    target.document.body.appendChild(host);
    dispose = render(view, host);
  };
  target.__KAVO_KNOWLEDGE_PROBE__ = {
    mountKnowledge: (game, behaviorMode = "Hotkey") => mount(() => <KnowledgeTab game={game} behaviorMode={behaviorMode} />),
    mountMemory: (game) => mount(() => <MemoryTab game={game} />),
    unmount,
  };
  return () => {
    unmount();
    delete target.__KAVO_KNOWLEDGE_PROBE__;
  };
}
