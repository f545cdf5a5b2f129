// The pane controller of the hub page: loads a tab's page into the native pane window and
// keeps that window docked over the browser area of the workspace, in physical pixels.
import { hasNativeShell, type Unlisten } from "../../native/bridge";
import { browserPaneCurrentUrl, browserPaneHistory, browserPaneNavigate, type PaneDirection } from "../../native/commands/browserPane";
import { BROWSER_PANE_LABEL, currentWindow, findWindow, onMoved, onResized, windowWithLabel } from "../../native/window";
import { toOpenableHttpUrl } from "./urlGuard";
import type { BrowserTab, OpenResult } from "./types";

export interface PaneBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

interface Inset {
  dx: number;
  dy: number;
}

interface PaneState {
  currentTabId: string | null;
  url: string | null;
  lastLogicalBounds: PaneBounds | null;
  lastScreenRect: PaneBounds | null;
  visible: boolean;
  clientInset: Inset | null;
  clientInsetDpr: number | null;
}

const fresh = (): PaneState => ({
  currentTabId: null,
  url: null,
  lastLogicalBounds: null,
  lastScreenRect: null,
  visible: false,
  clientInset: null,
  clientInsetDpr: null,
});

let state: PaneState = fresh();
let queue: Promise<unknown> = Promise.resolve();
/** Navigations queued or running; the pane shows once its own navigation is done. */
let navigating = 0;
let following: Promise<Unlisten[]> | null = null;

export const PANE_MISSING_REASON = `The preallocated ${BROWSER_PANE_LABEL} window is missing; it must come from the application configuration at start-up`;

export function roundBounds(b: PaneBounds): PaneBounds {
  return {
    x: Math.max(0, Math.round(b.x)),
    y: Math.max(0, Math.round(b.y)),
    width: Math.max(1, Math.round(b.width)),
    height: Math.max(1, Math.round(b.height)),
  };
}

function sameBounds(a: PaneBounds | null, b: PaneBounds): boolean {
  return a !== null && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

/** The physical rectangle of page-pixel bounds inside a hub client area at `origin`. */
export function screenRect(bounds: PaneBounds, origin: { x: number; y: number }, scale: number): PaneBounds {
  return {
    x: Math.round(origin.x + bounds.x * scale),
    y: Math.round(origin.y + bounds.y * scale),
    width: Math.max(1, Math.round(bounds.width * scale)),
    height: Math.max(1, Math.round(bounds.height * scale)),
  };
}

function nativeErrorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  if (typeof e === "object" && e !== null) {
    try {
      return JSON.stringify(e);
    } catch {
      return "unknown native error";
    }
  }
  return "unknown native error";
}

function devicePixelRatio(): number {
  const dpr = typeof window === "undefined" ? 0 : window.devicePixelRatio;
  return typeof dpr === "number" && dpr > 0 ? dpr : 0;
}

async function dock(): Promise<void> {
  const bounds = state.lastLogicalBounds;
  if (!bounds) return;
  const hub = currentWindow();
  const dpr = devicePixelRatio();
  const scale = dpr > 0 ? dpr : ((await hub.scaleFactor()) ?? 1);
  const origin = await hub.innerPosition();
  if (!origin) return;
  const rect = screenRect(bounds, origin, scale);
  const pane = windowWithLabel(BROWSER_PANE_LABEL);
  const used = state.clientInset ?? { dx: 0, dy: 0 };
  await pane.setPosition({ x: rect.x - used.dx, y: rect.y - used.dy });
  await pane.setSize({ width: rect.width, height: rect.height });
  state.lastScreenRect = rect;
  if (state.clientInset !== null && state.clientInsetDpr === dpr) return;
  try {
    const inner = await pane.innerPosition();
    if (!inner) return;
    const measured = { dx: inner.x - (rect.x - used.dx), dy: inner.y - (rect.y - used.dy) };
    state.clientInset = measured;
    state.clientInsetDpr = dpr;
    if (measured.dx !== used.dx || measured.dy !== used.dy) {
      await pane.setPosition({ x: rect.x - measured.dx, y: rect.y - measured.dy });
    }
  } catch {
    // The next dock measures again.
  }
}

function dockQuietly(): void {
  dock().catch(() => {});
}

function followHub(): void {
  if (following) return;
  const attempt = Promise.all([
    onMoved(() => {
      if (state.visible) dockQuietly();
    }),
    onResized(() => {
      if (state.visible) dockQuietly();
    }),
  ]);
  following = attempt;
  attempt.catch(() => {
    if (following === attempt) following = null;
  });
}

async function showDocked(): Promise<void> {
  await dock();
  await windowWithLabel(BROWSER_PANE_LABEL).show();
  state.visible = true;
}

export function openInPane(tab: BrowserTab, bounds: PaneBounds | null | undefined): Promise<OpenResult> {
  const url = toOpenableHttpUrl(tab.url);
  if (!url) return Promise.resolve({ mode: "blocked", reason: "No openable HTTP URL" });
  if (!hasNativeShell()) return Promise.resolve({ mode: "preview", url, reason: "Inline webview unavailable in design preview" });
  if (!bounds) {
    return Promise.resolve({ mode: "preview", url, reason: "BrowserPane has not reported bounds yet; webview deferred" });
  }
  state.currentTabId = tab.id;
  state.url = url;
  state.lastLogicalBounds = roundBounds(bounds);
  state.lastScreenRect = null;
  const run = async (): Promise<OpenResult> => {
    try {
      if (!(await findWindow(BROWSER_PANE_LABEL))) {
        if (state.currentTabId === tab.id) {
          state.currentTabId = null;
          state.url = null;
        }
        return { mode: "blocked", url, reason: PANE_MISSING_REASON };
      }
      await browserPaneNavigate(url);
      await showDocked();
      followHub();
      return { mode: "embedded", label: BROWSER_PANE_LABEL, url };
    } catch (e) {
      hidePane();
      return { mode: "blocked", url, reason: `Inline browser failed: ${nativeErrorText(e)}` };
    }
  };
  navigating += 1;
  const counted = () => run().finally(() => (navigating -= 1));
  const result = queue.then(counted, counted);
  queue = result.catch(() => {});
  return result;
}

export function paneTabId(): string | null {
  return state.currentTabId;
}

export function paneVisible(): boolean {
  return state.visible;
}

export function lastPaneScreenRect(): PaneBounds | null {
  return state.lastScreenRect;
}

export function updatePaneBounds(tabId: string, bounds: PaneBounds): void {
  if (state.currentTabId !== tabId) return;
  const rounded = roundBounds(bounds);
  if (sameBounds(state.lastLogicalBounds, rounded)) return;
  state.lastLogicalBounds = rounded;
  if (state.visible) dockQuietly();
}

export function showPaneFor(tabId: string): void {
  if (state.currentTabId !== tabId || !hasNativeShell() || navigating > 0) return;
  showDocked().catch(() => {});
}

export function hidePane(): void {
  state.visible = false;
  if (!hasNativeShell()) return;
  windowWithLabel(BROWSER_PANE_LABEL)
    .hide()
    .catch(() => {});
}

export function syncPaneVisibility(tabId: string | null): void {
  if (tabId !== null && state.currentTabId === tabId) showPaneFor(tabId);
  else hidePane();
}

export function forgetPaneTab(tabId: string): void {
  if (state.currentTabId !== tabId) return;
  hidePane();
  state.currentTabId = null;
  state.url = null;
}

export function resetPane(): void {
  hidePane();
  state.currentTabId = null;
  state.url = null;
}

export function releasePane(): void {
  state.currentTabId = null;
  state.url = null;
}

export async function paneHistory(direction: PaneDirection): Promise<void> {
  if (!hasNativeShell() || state.currentTabId === null) return;
  await browserPaneHistory(direction);
}

export async function paneCurrentUrl(): Promise<string | null> {
  if (!hasNativeShell() || state.currentTabId === null) return null;
  try {
    const url = await browserPaneCurrentUrl();
    return url === "" ? null : url;
  } catch {
    return null;
  }
}

/** For tests: a fresh page. */
export function resetPaneState(): void {
  state = fresh();
  queue = Promise.resolve();
  navigating = 0;
  following = null;
}

