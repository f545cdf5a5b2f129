// The browser permission policy: what the user and the agent may do with a page, the
// stored policy record and the audit log of the last decisions. Pure helpers plus the
// storage readers; the hub's signals live in browser.store.ts.
import { toOpenableHttpUrl } from "./urlGuard";
import type {
  AgentBrowserMode,
  AuditEntry,
  BrowserAction,
  BrowserActor,
  BrowserPermissionPolicy,
  PermissionRecord,
  PermissionStatus,
} from "./types";

export const BROWSER_PERMISSIONS_KEY = "kavo.browser_permissions.v1";
export const BROWSER_AUDIT_KEY = "kavo.browser_permission_audit.v1";
export const MAX_AUDIT_ENTRIES = 24;

export const AGENT_BROWSER_MODES: readonly AgentBrowserMode[] = ["disabled", "ask", "allow_readonly"];
const ACTIONS: readonly BrowserAction[] = ["open_source", "reload", "open_external", "copy_url", "read_page"];
const ACTORS: readonly BrowserActor[] = ["user", "agent"];
const STATUSES: readonly PermissionStatus[] = ["allowed", "blocked", "needs_approval"];

export function defaultBrowserPolicy(): BrowserPermissionPolicy {
  return { agentBrowserActions: "disabled", allowedDomains: [], requireExternalConfirm: true, updatedAt: 0 };
}

/** A policy that was never stored: the agent asks each time. */
export function freshBrowserPolicy(): BrowserPermissionPolicy {
  return { ...defaultBrowserPolicy(), agentBrowserActions: "ask" };
}

export function normalizeDomain(text: unknown): string | undefined {
  if (typeof text !== "string") return undefined;
  let t = text.trim().toLowerCase();
  if (t.startsWith("*.")) t = t.slice(2);
  if (t.endsWith(".")) t = t.slice(0, -1);
  if (t === "") return undefined;
  if (t.includes("://")) {
    try {
      t = new URL(t).hostname;
    } catch {
      return undefined;
    }
  }
  t = t.toLowerCase();
  if (t.endsWith(".")) t = t.slice(0, -1);
  if (!/^[a-z0-9.-]+$/.test(t) || !t.includes(".")) return undefined;
  return t;
}

export function isCanonicalHost(host: string): boolean {
  return normalizeDomain(host) === host;
}

/**
 * The decision for one action on one address. A host the user chose to trust (kept in
 * `allowedDomains`) is treated as read-only allowed while agent browsing asks.
 */
export function evaluateBrowserPermission(
  policy: BrowserPermissionPolicy,
  action: BrowserAction,
  url: unknown,
  actor: BrowserActor,
): PermissionRecord {
  const openable = toOpenableHttpUrl(url);
  const domain = openable ? new URL(openable).hostname.toLowerCase() : null;
  const base = { action, actor, domain, ...(openable ? { url: openable } : {}) };
  const verdict = (status: PermissionStatus, reason: string): PermissionRecord => ({
    ...base,
    status,
    allowed: status === "allowed",
    reason,
  });
  if (!openable) return verdict("blocked", "no_openable_http_url");
  if (actor === "user") {
    return verdict("allowed", action === "open_external" && policy.requireExternalConfirm ? "explicit_user_action" : "user_initiated");
  }
  const readonly = (): PermissionRecord =>
    action === "open_external" ? verdict("blocked", "external_open_requires_user") : verdict("allowed", "agent_readonly_allowed");
  switch (policy.agentBrowserActions) {
    case "ask":
      // Every open is asked for: the stored host list grants nothing.
      return verdict("needs_approval", "manual_approval_required");
    case "allow_readonly":
      return readonly();
    default:
      return verdict("blocked", "agent_browser_disabled");
  }
}

const MODE_RANK: Record<AgentBrowserMode, number> = { disabled: 0, ask: 1, allow_readonly: 2 };

/**
 * The policy to keep when another device's copy arrives through sync. What grants the
 * agent more than asking each time (read-only browsing without a click, no confirmation
 * before an external open) and the host list come from this machine's own choice only:
 * the synced copy may narrow the local policy, never widen it.
 */
export function narrowSyncedPolicy(local: BrowserPermissionPolicy, synced: unknown): BrowserPermissionPolicy {
  const theirs = sanitizeBrowserPolicy(synced, local.updatedAt);
  const cap = Math.max(MODE_RANK[local.agentBrowserActions], MODE_RANK.ask);
  const mode = MODE_RANK[theirs.agentBrowserActions] <= cap ? theirs.agentBrowserActions : local.agentBrowserActions;
  return {
    agentBrowserActions: mode,
    allowedDomains: theirs.allowedDomains.filter((d) => local.allowedDomains.includes(d)),
    requireExternalConfirm: theirs.requireExternalConfirm || local.requireExternalConfirm,
    updatedAt: theirs.updatedAt,
  };
}

function randomBase36(length: number): string {
  let out = "";
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
}

export function makeAuditEntry(record: PermissionRecord, detail: string | null | undefined, now = Date.now()): AuditEntry {
  return {
    id: `${now.toString(36)}-${record.action}-${randomBase36(6)}`,
    createdAt: now,
    actor: record.actor,
    action: record.action,
    status: record.status,
    domain: record.domain,
    detail: detail ? detail : record.reason,
  };
}

export function sanitizeBrowserPolicy(value: unknown, now = Date.now()): BrowserPermissionPolicy {
  const v = (typeof value === "object" && value !== null && !Array.isArray(value) ? value : {}) as Record<string, unknown>;
  const mode = AGENT_BROWSER_MODES.includes(v.agentBrowserActions as AgentBrowserMode)
    ? (v.agentBrowserActions as AgentBrowserMode)
    : "disabled";
  const domains: string[] = [];
  if (Array.isArray(v.allowedDomains)) {
    for (const d of v.allowedDomains) {
      const n = typeof d === "string" ? normalizeDomain(d) : undefined;
      if (n !== undefined && !domains.includes(n)) domains.push(n);
    }
  }
  return {
    agentBrowserActions: mode,
    allowedDomains: domains,
    requireExternalConfirm: v.requireExternalConfirm !== false,
    updatedAt: typeof v.updatedAt === "number" && Number.isFinite(v.updatedAt) ? v.updatedAt : now,
  };
}

export function sanitizeAuditEntry(value: unknown, now = Date.now()): AuditEntry | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (!STATUSES.includes(v.status as PermissionStatus)) return undefined;
  if (!ACTORS.includes(v.actor as BrowserActor)) return undefined;
  if (!ACTIONS.includes(v.action as BrowserAction)) return undefined;
  const action = v.action as BrowserAction;
  return {
    id: typeof v.id === "string" ? v.id : `${now.toString(36)}-${action}`,
    createdAt: typeof v.createdAt === "number" && Number.isFinite(v.createdAt) ? v.createdAt : now,
    actor: v.actor as BrowserActor,
    action,
    status: v.status as PermissionStatus,
    domain: typeof v.domain === "string" ? v.domain : null,
    detail: typeof v.detail === "string" ? v.detail : (v.status as string),
  };
}

type StorageLike = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function defaultStorage(): StorageLike | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function loadBrowserPolicy(storage: StorageLike | null = defaultStorage()): BrowserPermissionPolicy {
  if (!storage) return defaultBrowserPolicy();
  let text: string | null;
  try {
    text = storage.getItem(BROWSER_PERMISSIONS_KEY);
  } catch {
    return defaultBrowserPolicy();
  }
  if (text === null) return freshBrowserPolicy();
  if (text === "") return defaultBrowserPolicy();
  try {
    return sanitizeBrowserPolicy(JSON.parse(text));
  } catch {
    return defaultBrowserPolicy();
  }
}

export function saveBrowserPolicy(policy: unknown, storage: StorageLike | null = defaultStorage()): BrowserPermissionPolicy {
  const clean = sanitizeBrowserPolicy(policy);
  try {
    storage?.setItem(BROWSER_PERMISSIONS_KEY, JSON.stringify(clean));
  } catch {
    // Storage failures are ignored: the next read gives the defaults.
  }
  return clean;
}

export function loadBrowserAudit(storage: StorageLike | null = defaultStorage()): AuditEntry[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage?.getItem(BROWSER_AUDIT_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: AuditEntry[] = [];
  for (const item of parsed) {
    const entry = sanitizeAuditEntry(item);
    if (entry) out.push(entry);
    if (out.length === MAX_AUDIT_ENTRIES) break;
  }
  return out;
}

export function saveBrowserAudit(entries: readonly AuditEntry[], storage: StorageLike | null = defaultStorage()): void {
  try {
    storage?.setItem(BROWSER_AUDIT_KEY, JSON.stringify(entries.slice(0, MAX_AUDIT_ENTRIES)));
  } catch {
    // Ignored, as above.
  }
}
