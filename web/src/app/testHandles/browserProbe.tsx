// The browser's real-app test handle, installed as `window.__KAVO_BROWSER_PROBE__` only in
// builds that sign in with the test provider: it mounts the browser column and the chat's
// agent cards over the hub (the workspace places them in the app), served by the hub's
// browser runtime, and reads their state.
import { render } from "solid-js/web";
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { SessionAgentCards } from "../../features/browser/AgentCards";
import { BrowserPanel } from "../../features/browser/BrowserPanel";
import { activeBrowserTab, browserAudit, browserPolicy, linkBrowser, setAgentBrowserMode } from "../../features/browser/browser.store";
import { currentPendingAsk } from "../../features/browser/agentAsk.store";
import type { AgentBrowserMode } from "../../features/browser/types";
import type { SessionSeed } from "../../features/sessions/sessionRecord";
import { activeSession, startOrResumeSession } from "../../features/sessions/sessions.store";
import { sendControl } from "../../features/voice/protocol";

export interface BrowserProbe {
  /** Mounts the browser column and the agent cards once; true when they stand. */
  mount(): boolean;
  activeSessionId(): string;
  activeTab(): unknown;
  /** The host area in CSS pixels of the page, and the page's device pixel ratio. */
  hostRect(): { x: number; y: number; width: number; height: number; dpr: number } | null;
  audit(): unknown[];
  mode(): string;
  setMode(mode: AgentBrowserMode): void;
  pendingAsk(): unknown;
  /** Starts a new session and makes it active; its id. */
  newSession(): string;
  /** Sends a typed question as the chat does. */
  sendText(text: string): Promise<void>;
}

declare global {
  interface Window {
    __KAVO_BROWSER_PROBE__?: BrowserProbe;
  }
}

export function installBrowserProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  let host: HTMLDivElement | null = null;
  let dispose: (() => void) | null = null;
  target.__KAVO_BROWSER_PROBE__ = {
    mount: () => {
      if (host) return true;
      const doc = target.document;
      host = doc.createElement("div");
      host.setAttribute("data-browser-probe", "");
      host.style.cssText = "position:fixed;left:40px;top:60px;width:640px;height:480px;z-index:2147483647;display:flex;flex-direction:column;background:#111";
      doc.body.appendChild(host);
      // The hub's browser runtime serves this column as if the workspace were shown.
      linkBrowser({ workspaceShown: () => true, showWorkspace: () => {} });
      dispose = render(
        () => (
          <>
            <SessionAgentCards sessionId={activeSession().sessionId} />
            <BrowserPanel />
          </>
        ),
        host,
      );
      return true;
    },
    activeSessionId: () => activeSession().sessionId,
    activeTab: () => structuredClone(activeBrowserTab() ?? null),
    hostRect: () => {
      const el = host?.querySelector("[data-browser-host]");
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height, dpr: target.devicePixelRatio };
    },
    audit: () => structuredClone(browserAudit()),
    mode: () => browserPolicy().agentBrowserActions,
    setMode: (mode) => setAgentBrowserMode(mode),
    pendingAsk: () => {
      const ask = currentPendingAsk(activeSession().sessionId);
      return ask ? structuredClone(ask) : null;
    },
    newSession: () => startOrResumeSession({ gameId: null, gameName: "Universal", source: "workspace" } as SessionSeed, { intent: "new" }).sessionId,
    sendText: (text) => sendControl({ type: "user.query.text", text, session_id: activeSession().sessionId }),
  };
  return () => {
    dispose?.();
    host?.remove();
    delete target.__KAVO_BROWSER_PROBE__;
  };
}
