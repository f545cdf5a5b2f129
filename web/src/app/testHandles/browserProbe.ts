// A read-only view of the hub's browser for the app's end-to-end tests, installed as
// `window.__KAVO_BROWSER_PROBE__` only in builds that sign in with the test provider.
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { activeBrowserTab, browserAudit, browserPolicy } from "../../features/browser/browser.store";
import { currentPendingAsk } from "../../features/browser/agentAsk.store";
import { activeSession } from "../../features/sessions/sessions.store";

export interface BrowserProbe {
  activeTab(): unknown;
  /** The browser column's host area in CSS pixels of the page, and the page's device pixel ratio. */
  hostRect(): { x: number; y: number; width: number; height: number; dpr: number } | null;
  audit(): unknown[];
  mode(): string;
  pendingAsk(): unknown;
}

declare global {
  interface Window {
    __KAVO_BROWSER_PROBE__?: BrowserProbe;
  }
}

export function installBrowserProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  target.__KAVO_BROWSER_PROBE__ = {
    activeTab: () => structuredClone(activeBrowserTab() ?? null),
    hostRect: () => {
      const el = target.document.querySelector("[data-browser-host]");
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height, dpr: target.devicePixelRatio };
    },
    audit: () => structuredClone(browserAudit()),
    mode: () => browserPolicy().agentBrowserActions,
    pendingAsk: () => {
      const ask = currentPendingAsk(activeSession().sessionId);
      return ask ? structuredClone(ask) : null;
    },
  };
  return () => {
    delete target.__KAVO_BROWSER_PROBE__;
  };
}
