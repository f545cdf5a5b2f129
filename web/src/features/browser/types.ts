// Records shared by the browser pieces: tabs, open results, the permission policy and its audit.

export type TabStatus = "idle" | "preview" | "opening" | "embedded" | "external" | "blocked";

export interface BrowserTab {
  id: string;
  title: string;
  host: string;
  path: string;
  tone: string;
  status: TabStatus | string;
  url?: string;
  fallbackReason?: string;
  sourceId?: string;
  sourceType?: string;
  openedFromTurnId?: string;
  openedBy?: string;
  color?: string;
  history: string[];
  historyIndex: number;
  createdAt: number;
  updatedAt: number;
}

export type OpenMode = "embedded" | "opening" | "preview" | "external" | "blocked";

export interface OpenResult {
  mode: OpenMode;
  url?: string;
  reason?: string;
  label?: string;
}

export type AgentBrowserMode = "disabled" | "ask" | "allow_readonly";

export interface BrowserPermissionPolicy {
  agentBrowserActions: AgentBrowserMode;
  allowedDomains: string[];
  requireExternalConfirm: boolean;
  updatedAt: number;
}

export type BrowserAction = "open_source" | "reload" | "open_external" | "copy_url" | "read_page";
export type BrowserActor = "user" | "agent";
export type PermissionStatus = "allowed" | "blocked" | "needs_approval";

export interface PermissionRecord {
  action: BrowserAction;
  actor: BrowserActor;
  domain: string | null;
  url?: string;
  status: PermissionStatus;
  allowed: boolean;
  reason: string;
}

export interface AuditEntry {
  id: string;
  createdAt: number;
  actor: BrowserActor;
  action: BrowserAction;
  status: PermissionStatus;
  domain: string | null;
  detail: string;
}
