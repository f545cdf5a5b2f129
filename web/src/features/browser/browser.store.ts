// The hub's browser state: the permission policy and audit, the tabs of each session, the
// user's tab actions and the pane wiring (visibility, the address poll).
import { batch, createEffect, createMemo, createRoot, createSignal, on, onCleanup } from "solid-js";
import { hasNativeShell } from "../../native/bridge";
import { openUrl } from "../../native/opener";
import { activeSession, knownSessions } from "../sessions/sessions.store";
import { browserRow, currentTurnId } from "../turn/turn.store";
import {
  BROWSER_PERMISSIONS_KEY,
  evaluateBrowserPermission,
  loadBrowserAudit,
  loadBrowserPolicy,
  narrowSyncedPolicy,
  makeAuditEntry,
  sanitizeBrowserPolicy,
  saveBrowserAudit,
  saveBrowserPolicy,
  MAX_AUDIT_ENTRIES,
} from "./policy";
import {
  blankSessionTabs,
  closeTab,
  duplicateTab,
  makeBlankTab,
  makeSourceTab,
  MAX_TABS,
  navigateTab,
  normalizeSessionTabs,
  normalizeTabStore,
  SESSION_BROWSER_KEY,
  upsertTab,
  withOpenResult,
  type SessionTabs,
  type TabSource,
  type TabStore,
} from "./tabs";
import {
  answerLinkVerdict,
  checkOpenableUrl,
  navigationQuarantine,
  quarantineAuditEntry,
  quarantineTab,
  splitHostPath,
  toOpenableHttpUrl,
} from "./urlGuard";
import {
  forgetPaneTab,
  hidePane,
  openInPane,
  paneCurrentUrl,
  paneHistory,
  paneTabId,
  releasePane,
  resetPane,
  showPaneFor,
  updatePaneBounds,
  type PaneBounds,
} from "./pane";
import { permissionDecisionText } from "./reasonTexts";
import type {
  AgentBrowserMode,
  AuditEntry,
  BrowserAction,
  BrowserPermissionPolicy,
  BrowserTab,
  OpenResult,
  PermissionRecord,
} from "./types";

export const AGENT_BROWSER_FEATURE = true;
export const PANE_POLL_MS = 1000;
export const PANE_POLL_AFTER_HISTORY_MS = 200;

export interface BrowserLinks {
  notifyLocalChange(key: string): void;
  /** The workspace screen is shown. */
  workspaceShown(): boolean;
  showWorkspace(): void;
  /** A hub popover the pane would cover is open. */
  paneSuppressed(): boolean;
}

let links: BrowserLinks = {
  notifyLocalChange: () => {},
  workspaceShown: () => false,
  showWorkspace: () => {},
  paneSuppressed: () => false,
};

export function linkBrowser(next: Partial<BrowserLinks>): void {
  links = { ...links, ...next };
}

export function browserLinks(): BrowserLinks {
  return links;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// --- policy and audit --------------------------------------------------------------

const [policy, setPolicy] = createSignal<BrowserPermissionPolicy>(loadBrowserPolicy());
const [audit, setAudit] = createSignal<AuditEntry[]>(loadBrowserAudit());

export const browserPolicy = policy;
export const browserAudit = audit;

export function recordBrowserAudit(record: PermissionRecord, detail?: string | null): void {
  const next = [makeAuditEntry(record, detail), ...audit()].slice(0, MAX_AUDIT_ENTRIES);
  setAudit(next);
  saveBrowserAudit(next, storage());
}

export function updateBrowserPolicy(patch: Partial<BrowserPermissionPolicy>): BrowserPermissionPolicy {
  const next = saveBrowserPolicy({ ...policy(), ...patch, updatedAt: Date.now() }, storage());
  setPolicy(next);
  links.notifyLocalChange(BROWSER_PERMISSIONS_KEY);
  return next;
}

export function setAgentBrowserMode(mode: AgentBrowserMode): void {
  updateBrowserPolicy({ agentBrowserActions: mode });
}

/** "Always open automatically": the agent may open pages read-only from now on; the host is not kept. */
export function trustBrowserDomain(_host: string): void {
  if (policy().agentBrowserActions === "allow_readonly") return;
  setAgentBrowserMode("allow_readonly");
}

export const browserPolicySyncAdapter = {
  get: (): unknown => policy(),
  set: (value: unknown): void => {
    // Another device may narrow this machine's policy, never widen it.
    const next = narrowSyncedPolicy(loadBrowserPolicy(storage()), value);
    setPolicy(next);
    saveBrowserPolicy(next, storage());
  },
  remove: (): void => {
    try {
      storage()?.removeItem(BROWSER_PERMISSIONS_KEY);
    } catch {
      // Nothing stored then.
    }
  },
  reload: (): void => {
    setPolicy(loadBrowserPolicy(storage()));
  },
};

/** The mode as stored now, for the session configuration. */
export function storedAgentBrowserMode(): AgentBrowserMode {
  return loadBrowserPolicy(storage()).agentBrowserActions;
}

// --- tabs --------------------------------------------------------------------------

function knownSessionIds(): Set<string> {
  const ids = new Set(knownSessions().map((s) => s.sessionId));
  const current = activeSession().sessionId;
  if (current) ids.add(current);
  return ids;
}

function readStoredTabs(): TabStore {
  try {
    return normalizeTabStore(JSON.parse(storage()?.getItem(SESSION_BROWSER_KEY) ?? "{}"), knownSessionIds());
  } catch {
    return {};
  }
}

const [tabStore, setTabStoreSignal] = createSignal<TabStore>({});
const [reportedBounds, setReportedBounds] = createSignal<PaneBounds | null>(null);
/** Tabs this page opened or navigated itself; restored ones get the strict guard first. */
const pageOpened = new Set<string>();

export const browserTabStore = tabStore;
export const browserBounds = reportedBounds;

function writeTabs(next: TabStore, announce = true): void {
  const ids = knownSessionIds();
  const kept: TabStore = {};
  for (const [sessionId, entry] of Object.entries(next)) {
    if (!ids.has(sessionId)) continue;
    const clean = normalizeSessionTabs(entry);
    if (clean) kept[sessionId] = clean;
  }
  setTabStoreSignal(kept);
  try {
    storage()?.setItem(SESSION_BROWSER_KEY, JSON.stringify(kept));
  } catch {
    // Kept in memory only.
  }
  if (announce) links.notifyLocalChange(SESSION_BROWSER_KEY);
}

export function loadBrowserTabs(): void {
  const loaded = readStoredTabs();
  const current = activeSession().sessionId;
  if (current && !loaded[current]) loaded[current] = blankSessionTabs();
  setTabStoreSignal(loaded);
}

export const sessionBrowserSyncAdapter = {
  get: (): unknown => tabStore(),
  set: (value: unknown): void => {
    const next = normalizeTabStore(value, knownSessionIds());
    setTabStoreSignal(next);
    try {
      storage()?.setItem(SESSION_BROWSER_KEY, JSON.stringify(next));
    } catch {
      // As above.
    }
  },
  remove: (): void => {
    try {
      storage()?.removeItem(SESSION_BROWSER_KEY);
    } catch {
      // As above.
    }
  },
  removeRequiresBaseline: true,
  reload: (): void => loadBrowserTabs(),
};

export function sessionTabs(sessionId: string): SessionTabs {
  return tabStore()[sessionId] ?? blankSessionTabs();
}

function ensureEntry(store: TabStore, sessionId: string): SessionTabs {
  return store[sessionId] ?? blankSessionTabs();
}

export function changeSessionTabs(sessionId: string, change: (entry: SessionTabs) => SessionTabs): void {
  const store = tabStore();
  writeTabs({ ...store, [sessionId]: change(ensureEntry(store, sessionId)) });
}

function currentId(): string {
  return activeSession().sessionId;
}

/** Forgets a deleted session's tabs and their history, here and in the synced copy. */
export function dropSessionTabs(sessionId: string): void {
  const { [sessionId]: dropped, ...rest } = tabStore();
  if (dropped) writeTabs(rest);
}

export function currentTabs(): SessionTabs {
  return sessionTabs(currentId());
}

export function activeBrowserTab(): BrowserTab | undefined {
  const entry = currentTabs();
  return entry.tabs.find((t) => t.id === entry.activeId) ?? entry.tabs[0];
}

function replaceTab(sessionId: string, tab: BrowserTab): void {
  changeSessionTabs(sessionId, (e) => ({ ...e, tabs: e.tabs.map((t) => (t.id === tab.id ? tab : t)) }));
}

function findTab(sessionId: string, tabId: string): BrowserTab | undefined {
  return tabStore()[sessionId]?.tabs.find((t) => t.id === tabId);
}

export function applyOpenResult(sessionId: string, tabId: string, result: OpenResult, expectedUrl?: string): void {
  const tab = findTab(sessionId, tabId);
  if (!tab) return;
  const next = withOpenResult(tab, result, expectedUrl);
  if (!next) return;
  replaceTab(sessionId, next);
  const status = result.mode === "blocked" ? "error" : result.mode === "embedded" ? "ok" : "warning";
  browserRow(status, `${result.mode}: ${next.host}${next.path}${result.reason ? ` / ${result.reason}` : ""}`);
}

function ask(action: BrowserAction, url: unknown, detail: string): PermissionRecord {
  const record = evaluateBrowserPermission(policy(), action, url, "user");
  recordBrowserAudit(record, detail);
  return record;
}

async function openTabInPane(sessionId: string, tab: BrowserTab): Promise<void> {
  pageOpened.add(tab.id);
  const result = await openInPane(tab, reportedBounds());
  applyOpenResult(sessionId, tab.id, result, tab.url);
}

export function setActiveBrowserTab(tabId: string): void {
  changeSessionTabs(currentId(), (e) => (e.tabs.some((t) => t.id === tabId) ? { ...e, activeId: tabId } : e));
}

export function reportBrowserBounds(bounds: PaneBounds | null): void {
  setReportedBounds(bounds);
}

/** Opens a source card's page as a tab of the current session. */
export function openSourceTab(source: TabSource): void {
  const sessionId = currentId();
  const record = ask("open_source", source.url, source.name ?? "");
  const overrides: Partial<BrowserTab> = record.allowed
    ? { status: "opening", tone: "Opening source" }
    : { status: "blocked", tone: record.reason, fallbackReason: record.reason };
  const tab = makeSourceTab({ ...source, openedFromTurnId: currentTurnId() ?? source.openedFromTurnId ?? null }, overrides);
  // One batch: the visibility effect runs once the pane already has the tab.
  batch(() => {
    changeSessionTabs(sessionId, (e) => upsertTab(e, tab));
    const placed = activeBrowserTab() ?? tab;
    pageOpened.add(placed.id);
    links.showWorkspace();
    if (!record.allowed) {
      browserRow("warning", `blocked ${tab.title}: ${permissionDecisionText(record.reason)}`);
      return;
    }
    void openTabInPane(sessionId, placed);
  });
}

export function openAnswerLink(text: string): void {
  const verdict = answerLinkVerdict(text);
  if (!verdict.open) {
    browserRow("warning", `answer link blocked: ${verdict.reason}`);
    console.warn(`[browser] answer link blocked: ${verdict.reason}`);
    return;
  }
  let name = verdict.host;
  try {
    name = new URL(verdict.url).hostname || "no_usable_host";
  } catch {
    name = text;
  }
  openSourceTab({
    id: `link-${Date.now().toString(36)}`,
    name,
    host: name === "no_usable_host" ? "" : name,
    url: verdict.url,
    color: "#5aa9ff",
    type: "answer-link",
  });
}

export function navigateActiveTab(text: string): void {
  const trimmed = text.trim();
  const sessionId = currentId();
  const tab = activeBrowserTab();
  if (trimmed === "" || !tab) return;
  const next = navigateTab(tab, trimmed);
  pageOpened.add(next.id);
  if (next.status !== "opening") {
    replaceTab(sessionId, next);
    if (next.tone === "Internal resource") browserRow("warning", `internal: ${trimmed}`);
    else if (next.status === "blocked") browserRow("error", `blocked: ${next.fallbackReason ?? ""}`);
    else browserRow("warning", "empty address");
    return;
  }
  const record = ask("open_source", next.url, next.title);
  if (!record.allowed) {
    replaceTab(sessionId, { ...next, status: "blocked", tone: "Blocked", fallbackReason: record.reason });
    browserRow("warning", `navigate blocked: ${next.host} / ${permissionDecisionText(record.reason)}`);
    return;
  }
  batch(() => {
    replaceTab(sessionId, next);
    void openTabInPane(sessionId, next);
  });
}

export function reloadActiveTab(): void {
  const sessionId = currentId();
  const tab = activeBrowserTab();
  if (!tab) return;
  const record = ask("reload", tab.url, tab.title);
  if (!record.allowed) {
    browserRow("warning", `reload blocked: ${tab.title} / ${permissionDecisionText(record.reason)}`);
    return;
  }
  const next = { ...tab, status: "opening", tone: "Reloading", updatedAt: Date.now() };
  batch(() => {
    replaceTab(sessionId, next);
    void openTabInPane(sessionId, next);
  });
}

export async function openExternal(url: unknown): Promise<OpenResult> {
  const openable = toOpenableHttpUrl(url);
  if (!openable) return { mode: "blocked", reason: "No openable HTTP URL" };
  if (hasNativeShell()) {
    try {
      await openUrl(openable);
      return { mode: "external", url: openable };
    } catch (e) {
      return { mode: "blocked", url: openable, reason: String(e) };
    }
  }
  if (typeof window !== "undefined" && typeof window.open === "function") {
    window.open(openable, "_blank", "noopener,noreferrer");
    return { mode: "external", url: openable, reason: "Opened via browser preview fallback" };
  }
  return { mode: "blocked", url: openable, reason: "No browser runtime available" };
}

export async function openActiveTabExternal(): Promise<void> {
  const sessionId = currentId();
  const tab = activeBrowserTab();
  if (!tab) return;
  const record = ask("open_external", tab.url, tab.title);
  if (!record.allowed) {
    replaceTab(sessionId, { ...tab, status: "blocked", tone: "Blocked", fallbackReason: record.reason });
    browserRow("warning", `external blocked: ${tab.host} / ${permissionDecisionText(record.reason)}`);
    return;
  }
  const result = await openExternal(tab.url);
  const latest = findTab(sessionId, tab.id) ?? tab;
  const next: BrowserTab = {
    ...latest,
    status: result.mode,
    tone: result.mode === "blocked" ? "Blocked" : "Opened external",
    updatedAt: Date.now(),
  };
  delete next.fallbackReason;
  if (result.reason) next.fallbackReason = result.reason;
  replaceTab(sessionId, next);
  browserRow(
    result.mode === "blocked" ? "error" : "warning",
    `${result.mode}: ${tab.host}${tab.path}${result.reason ? ` / ${result.reason}` : ""}`,
  );
}

export async function copyActiveTabUrl(): Promise<void> {
  const tab = activeBrowserTab();
  if (!tab) return;
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  const record = evaluateBrowserPermission(policy(), "copy_url", tab.url, "user");
  recordBrowserAudit(record, clipboard ? tab.title : "clipboard_unavailable");
  const url = toOpenableHttpUrl(tab.url);
  if (!record.allowed || !url || !clipboard) {
    const why = clipboard ? permissionDecisionText(record.reason) : "clipboard unavailable";
    browserRow("warning", `copy blocked: ${tab.title} / ${why}`);
    return;
  }
  try {
    await clipboard.writeText(url);
    browserRow("ok", `copied URL: ${tab.host}`);
  } catch (e) {
    browserRow("warning", `copy failed: ${e instanceof Error ? e.message : String(e)}`);
  }
}

export function historyActiveTab(direction: "back" | "forward"): void {
  paneHistory(direction)
    .catch(() => {})
    .finally(() => setTimeout(() => void pollPane(), PANE_POLL_AFTER_HISTORY_MS));
}

export function newBrowserTab(): void {
  changeSessionTabs(currentId(), (e) => {
    const blank = makeBlankTab();
    return { tabs: [...e.tabs, blank].slice(-MAX_TABS), activeId: blank.id };
  });
  hidePane();
}

export function closeBrowserTab(tabId: string): void {
  forgetPaneTab(tabId);
  changeSessionTabs(currentId(), (e) => closeTab(e.tabs, tabId));
}

export function duplicateBrowserTab(tabId: string): void {
  changeSessionTabs(currentId(), (e) => {
    const next = duplicateTab(e.tabs, tabId);
    if (!next) return e;
    pageOpened.add(next.activeId);
    return { tabs: next.tabs.slice(-MAX_TABS), activeId: next.activeId };
  });
}

/** Marks a tab as placed by this page (the agent's tabs pass the strict guard on their way in). */
export function markTabOpenedHere(tabId: string): void {
  pageOpened.add(tabId);
}

// --- the pane wiring ---------------------------------------------------------------

async function pollPane(): Promise<void> {
  if (!links.workspaceShown()) return;
  const sessionId = currentId();
  const tab = activeBrowserTab();
  if (!tab || tab.status !== "embedded" || !toOpenableHttpUrl(tab.url) || paneTabId() !== tab.id) return;
  const polled = await paneCurrentUrl();
  if (polled === null) return;
  const latest = activeBrowserTab();
  if (!latest || latest.id !== tab.id || currentId() !== sessionId) return;
  if (AGENT_BROWSER_FEATURE) {
    const q = navigationQuarantine(latest, polled);
    if (q.quarantine) {
      hidePane();
      replaceTab(sessionId, quarantineTab(latest, polled, q.reason));
      recordBrowserAudit(quarantineAuditEntry(polled, q.reason));
      browserRow("error", `agent navigation quarantined: ${q.reason}`);
      return;
    }
  }
  const openable = toOpenableHttpUrl(polled);
  if (!openable || latest.status !== "embedded" || toOpenableHttpUrl(latest.url) === openable) return;
  const { host, path } = splitHostPath(openable, latest.host || "source");
  replaceTab(sessionId, { ...latest, url: openable, host, path, title: host, updatedAt: Date.now() });
}

function evaluateVisibility(): void {
  if (links.paneSuppressed()) {
    hidePane();
    return;
  }
  const sessionId = currentId();
  const tab = activeBrowserTab();
  if (!links.workspaceShown() || !tab || tab.status === "blocked" || !toOpenableHttpUrl(tab.url)) {
    hidePane();
    return;
  }
  const bounds = reportedBounds();
  if (!bounds) return;
  if (paneTabId() === tab.id) {
    updatePaneBounds(tab.id, bounds);
    showPaneFor(tab.id);
    return;
  }
  if (!pageOpened.has(tab.id)) {
    const guard = checkOpenableUrl(tab.url);
    if (!guard.ok) {
      hidePane();
      replaceTab(sessionId, { ...tab, status: "blocked", tone: "Blocked", fallbackReason: guard.reason });
      browserRow("warning", `restored tab blocked: ${tab.host} / ${permissionDecisionText(guard.reason)}`);
      return;
    }
  }
  void openTabInPane(sessionId, tab);
}

/**
 * Starts the hub's browser wiring (desktop shell only does anything native): loads the
 * tabs, follows the workspace with the pane and polls the pane's address. Returns the stop.
 */
export function startBrowserHub(): () => void {
  loadBrowserTabs();
  setPolicy(loadBrowserPolicy(storage()));
  setAudit(loadBrowserAudit(storage()));
  let lastSession = currentId();
  const dispose = createRoot((disposeRoot) => {
    createEffect(
      on(
        () => [links.workspaceShown(), links.paneSuppressed(), currentId(), tabStore(), reportedBounds()] as const,
        () => {
          const sessionId = currentId();
          const changed = sessionId !== lastSession;
          lastSession = sessionId;
          if (changed) releasePane();
          if (sessionId && !tabStore()[sessionId]) {
            writeTabs({ ...tabStore(), [sessionId]: blankSessionTabs() }, false);
            return;
          }
          evaluateVisibility();
        },
      ),
    );
    // The pane's address is polled only while the workspace shows an embedded page.
    const polled = createMemo(() => {
      const tab = activeBrowserTab();
      return links.workspaceShown() && tab?.status === "embedded" && toOpenableHttpUrl(tab.url) !== undefined;
    });
    createEffect(
      on(polled, (poll) => {
        if (!poll) return;
        const timer = setInterval(() => void pollPane(), PANE_POLL_MS);
        onCleanup(() => clearInterval(timer));
      }),
    );
    createEffect(
      on(knownSessions, () => {
        const ids = knownSessionIds();
        if (Object.keys(tabStore()).some((id) => !ids.has(id))) writeTabs(tabStore());
      }, { defer: true }),
    );
    return disposeRoot;
  });
  return () => {
    dispose();
    resetPane();
  };
}

/** For tests: empty tabs, stored policy and audit re-read, no page-opened marks. */
export function resetBrowserStore(): void {
  setTabStoreSignal({});
  setReportedBounds(null);
  pageOpened.clear();
  setPolicy(loadBrowserPolicy(storage()));
  setAudit(loadBrowserAudit(storage()));
}
