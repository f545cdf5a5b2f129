// Browser tabs: the tab record, the per-session store shape and the pure tab operations.
import { translate } from "../../i18n/translate";
import { classifyAddress, splitHostPath, toOpenableHttpUrl } from "./urlGuard";
import type { BrowserTab, OpenResult } from "./types";

export const SESSION_BROWSER_KEY = "kavo.session_browser.v1";
export const MAX_TABS = 12;
export const MAX_HISTORY = 32;

export interface SessionTabs {
  tabs: BrowserTab[];
  activeId: string;
}
export type TabStore = Record<string, SessionTabs>;

export interface TabSource {
  id?: string;
  url?: string;
  host?: string;
  name?: string;
  type?: string;
  openedFromTurnId?: string | null;
  color?: string;
}

let blankCounter = 0;
let dupCounter = 0;

export function tabIdSlug(text: string): string {
  const slug = text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 56);
  return slug === "" ? "source" : slug;
}

export function makeSourceTab(source: TabSource, overrides: Partial<BrowserTab> = {}, now = Date.now()): BrowserTab {
  const url = toOpenableHttpUrl(source.url);
  const { host, path } = splitHostPath(source.url ?? "", source.host || "source");
  const status = overrides.status ?? (url ? "preview" : "blocked");
  const tab: BrowserTab = {
    id: tabIdSlug(overrides.id || source.id || source.url || `${host}:${path}`),
    title: overrides.title || source.name || host,
    host,
    path,
    tone: overrides.tone ?? (status === "blocked" ? "No public URL" : "Ready"),
    status,
    history: overrides.history ?? (url ? [url] : []),
    historyIndex: overrides.historyIndex ?? (url ? 0 : -1),
    createdAt: overrides.createdAt ?? now,
    updatedAt: now,
  };
  if (url) tab.url = url;
  if (overrides.fallbackReason) tab.fallbackReason = overrides.fallbackReason;
  const sourceId = overrides.sourceId ?? source.id;
  if (sourceId) tab.sourceId = sourceId;
  const sourceType = overrides.sourceType ?? source.type;
  if (sourceType) tab.sourceType = sourceType;
  const turnId = overrides.openedFromTurnId ?? source.openedFromTurnId;
  if (turnId) tab.openedFromTurnId = turnId;
  if (overrides.openedBy) tab.openedBy = overrides.openedBy;
  const color = overrides.color ?? source.color;
  if (color) tab.color = color;
  return tab;
}

export function makeBlankTab(overrides: Partial<BrowserTab> = {}, now = Date.now()): BrowserTab {
  blankCounter += 1;
  return {
    id: overrides.id ?? `blank-${now.toString(36)}-${blankCounter}`,
    title: "New tab",
    host: "",
    path: "",
    tone: "Type or paste a URL",
    status: "idle",
    history: [],
    historyIndex: -1,
    createdAt: now,
    updatedAt: now,
  };
}

export function isBlankIdle(tab: BrowserTab): boolean {
  return tab.status === "idle" && !tab.url;
}

export function closeTab(tabs: readonly BrowserTab[], id: string): SessionTabs {
  const at = tabs.findIndex((t) => t.id === id);
  if (at < 0) {
    const kept = tabs.length > 0 ? [...tabs] : [makeBlankTab()];
    return { tabs: kept, activeId: kept[0]!.id };
  }
  const rest = tabs.filter((_, i) => i !== at);
  if (rest.length === 0) {
    const blank = makeBlankTab();
    return { tabs: [blank], activeId: blank.id };
  }
  return { tabs: rest, activeId: (rest[at] ?? rest[at - 1])!.id };
}

export function duplicateTab(tabs: readonly BrowserTab[], id: string, now = Date.now()): SessionTabs | undefined {
  const at = tabs.findIndex((t) => t.id === id);
  const tab = tabs[at];
  if (!tab || !tab.url || tab.status === "blocked") return undefined;
  dupCounter += 1;
  const copy: BrowserTab = {
    ...tab,
    id: `${tab.id}--dup-${now.toString(36)}-${dupCounter}`,
    history: [...tab.history],
    createdAt: now,
    updatedAt: now,
  };
  const next = [...tabs.slice(0, at + 1), copy, ...tabs.slice(at + 1)];
  return { tabs: next, activeId: copy.id };
}

export function navigateTab(tab: BrowserTab, text: string, now = Date.now()): BrowserTab {
  const c = classifyAddress(text);
  switch (c.kind) {
    case "empty":
      return tab;
    case "http": {
      const { host, path } = splitHostPath(c.url, tab.host || "source");
      const history = [...tab.history.slice(0, tab.historyIndex + 1), c.url].slice(-MAX_HISTORY);
      const next: BrowserTab = {
        ...tab,
        url: c.url,
        host,
        path,
        history,
        historyIndex: history.length - 1,
        title: host,
        status: "opening",
        tone: "Loading",
        updatedAt: now,
      };
      delete next.fallbackReason;
      return next;
    }
    case "internal": {
      const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(c.raw);
      return {
        ...tab,
        title: "Internal resource",
        host: `${scheme?.[1] ?? "kavo"}://`,
        path: scheme ? c.raw.slice(scheme[0].length).replace(/^\/\//, "") : c.raw,
        url: c.raw,
        status: "blocked",
        tone: "Internal resource",
        fallbackReason: c.reason,
        updatedAt: now,
      };
    }
    case "blocked":
      return {
        ...tab,
        title: "Blocked address",
        host: "",
        path: c.raw,
        url: c.raw,
        status: "blocked",
        tone: "Blocked",
        fallbackReason: c.reason,
        updatedAt: now,
      };
  }
}

export function openModeLabel(mode: string): string {
  switch (mode) {
    case "embedded":
      return "App webview";
    case "opening":
      return "Opening";
    case "preview":
      return "Preview (no native webview)";
    case "external":
      return "Opened in OS browser";
    case "blocked":
      return "Blocked";
    default:
      return "Ready";
  }
}

export function tabTitleText(title: unknown): string {
  if (typeof title !== "string" || title === "") return "";
  if (title === "no_usable_host") return translate("hub.source.link_fallback");
  return title;
}

/** What the strip shows for a tab. */
export function tabLabel(tab: BrowserTab): string {
  return tabTitleText(tab.title) || tab.host || translate("hub.browser.tab.title_fallback");
}

/**
 * A tab with an open result applied, or undefined when nothing changes: the tab was
 * navigated elsewhere meanwhile (its openable URL is not `expectedUrl`) or already shows it.
 */
export function withOpenResult(tab: BrowserTab, result: OpenResult, expectedUrl?: string, now = Date.now()): BrowserTab | undefined {
  if (expectedUrl !== undefined && toOpenableHttpUrl(tab.url) !== toOpenableHttpUrl(expectedUrl)) return undefined;
  if (tab.status === result.mode && (tab.fallbackReason ?? undefined) === (result.reason ?? undefined)) return undefined;
  const next: BrowserTab = { ...tab, status: result.mode, tone: openModeLabel(result.mode), updatedAt: now };
  delete next.fallbackReason;
  if (result.reason) next.fallbackReason = result.reason;
  return next;
}

/** Places a tab in a strip: merge by id, replace a blank idle active tab, else append. */
export function upsertTab(entry: SessionTabs, tab: BrowserTab): SessionTabs {
  const existing = entry.tabs.findIndex((t) => t.id === tab.id);
  if (existing >= 0) {
    const tabs = [...entry.tabs];
    tabs[existing] = { ...tab, createdAt: tabs[existing]!.createdAt };
    return { tabs, activeId: tab.id };
  }
  const active = entry.tabs.find((t) => t.id === entry.activeId);
  if (active && isBlankIdle(active)) {
    const placed = { ...tab, id: active.id, createdAt: active.createdAt };
    return { tabs: entry.tabs.map((t) => (t.id === active.id ? placed : t)), activeId: active.id };
  }
  const tabs = [...entry.tabs, tab].slice(-MAX_TABS);
  return { tabs, activeId: tab.id };
}

export function isValidTab(value: unknown): value is BrowserTab {
  if (typeof value !== "object" || value === null) return false;
  const t = value as Record<string, unknown>;
  return (
    typeof t.id === "string" &&
    typeof t.title === "string" &&
    typeof t.status === "string" &&
    Array.isArray(t.history) &&
    typeof t.createdAt === "number" &&
    typeof t.updatedAt === "number"
  );
}

/** A stored or synchronised session entry, cleaned: valid tabs, the last 12, histories cut to 32. */
export function normalizeSessionTabs(value: unknown): SessionTabs | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (!Array.isArray(v.tabs)) return undefined;
  const tabs = v.tabs
    .filter(isValidTab)
    .slice(-MAX_TABS)
    .map((t) => {
      const history = t.history.filter((h): h is string => typeof h === "string");
      const cut = history.slice(-MAX_HISTORY);
      const dropped = history.length - cut.length;
      const index = typeof t.historyIndex === "number" ? t.historyIndex - dropped : cut.length - 1;
      return {
        ...t,
        host: typeof t.host === "string" ? t.host : "",
        path: typeof t.path === "string" ? t.path : "",
        tone: typeof t.tone === "string" ? t.tone : "",
        history: cut,
        historyIndex: Math.max(-1, Math.min(cut.length - 1, index)),
      };
    });
  if (tabs.length === 0) return undefined;
  const activeId = typeof v.activeId === "string" && tabs.some((t) => t.id === v.activeId) ? v.activeId : tabs[tabs.length - 1]!.id;
  return { tabs, activeId };
}

/** A whole store, keeping only the given sessions. */
export function normalizeTabStore(value: unknown, knownSessions: ReadonlySet<string>): TabStore {
  const out: TabStore = {};
  if (typeof value !== "object" || value === null || Array.isArray(value)) return out;
  for (const [sessionId, entry] of Object.entries(value as Record<string, unknown>)) {
    if (!knownSessions.has(sessionId)) continue;
    const clean = normalizeSessionTabs(entry);
    if (clean) out[sessionId] = clean;
  }
  return out;
}

export function blankSessionTabs(): SessionTabs {
  const blank = makeBlankTab();
  return { tabs: [blank], activeId: blank.id };
}
