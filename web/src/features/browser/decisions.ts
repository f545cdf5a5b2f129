// The decision engine for the agent's requests to open a page: protocol, address, expiry,
// a per-session rate limit and the permission policy; pending asks and what was decided for
// each request id, so repeats and second answers are recognised.
import { GUARD_REASONS, checkOpenableUrl, type GuardReason } from "./urlGuard";
import { evaluateBrowserPermission, isCanonicalHost, makeAuditEntry } from "./policy";
import type { AuditEntry, BrowserPermissionPolicy, PermissionRecord } from "./types";

export const OPEN_PROTOCOL_VERSION = 1;
export const REQUEST_LIFETIME_MS = 60_000;
export const RATE_LIMIT = 3;
export const RATE_WINDOW_MS = 60_000;
export const RATE_SESSIONS_PRUNE_AT = 64;
export const MAX_PENDING_SESSIONS = 32;
export const MAX_DECISION_RECORDS = 256;
export const MAX_TEXT_LENGTH = 160;

export interface OpenRequest {
  requestId: string;
  sessionId: string;
  turnId: string;
  rawUrl: string;
  title: string | null;
  reason: string | null;
  trigger: "user_request" | "proactive";
  ts: number;
  expiresAt: number;
  protocolVersion: number;
}

export interface PendingAsk {
  request: OpenRequest;
  url: string;
  host: string;
  port: string | null;
  createdAt: number;
}

export type IgnoredReason =
  | "feature_disabled"
  | "foreign_session"
  | "duplicate_request"
  | "unknown_decision"
  | "already_resolved"
  | "unknown_request";

export interface IgnoredDecision {
  kind: "ignored";
  reason: IgnoredReason;
  requestId: string;
  previous: OpenDecision | null;
}
export interface UnsupportedDecision {
  kind: "unsupported";
  request: OpenRequest;
  reason: "unsupported_protocol";
}
export interface DenyDecision {
  kind: "deny";
  request: OpenRequest;
  reason: string;
  domain: string | null;
  guardReason: GuardReason | null;
  permission: PermissionRecord;
  audit: AuditEntry;
}
export interface AskDecision {
  kind: "ask";
  request: OpenRequest;
  pending: PendingAsk;
  permission: PermissionRecord;
  audit: AuditEntry;
  superseded: DenyDecision | null;
  evicted: DenyDecision[];
}
export interface ExecuteDecision {
  kind: "execute";
  request: OpenRequest;
  url: string;
  host: string;
  domain: string;
  permission: PermissionRecord;
  audit: AuditEntry;
}
export type OpenDecision = IgnoredDecision | UnsupportedDecision | DenyDecision | AskDecision | ExecuteDecision;

export const KNOWN_REASONS: readonly string[] = [
  "no_openable_http_url",
  "agent_browser_disabled",
  "manual_approval_required",
  "domain_not_allowed",
  "agent_readonly_allowed",
  "external_open_requires_user",
  "request_expired",
  "rate_limited",
  "superseded",
  "user_rejected",
  "user_approved",
  "unsupported_protocol",
  "feature_disabled",
  "host_mismatch",
  "pending_overflow",
  ...GUARD_REASONS,
];
const POLICY_DENIALS = ["agent_browser_disabled", "domain_not_allowed", "external_open_requires_user"];

// --- parsing -------------------------------------------------------------------

function cleanText(v: unknown): string | null {
  if (typeof v !== "string") return null;
  const t = v.trim().replace(/\s+/g, " ").slice(0, MAX_TEXT_LENGTH).trimEnd();
  return t === "" ? null : t;
}

function nonBlank(v: unknown): string | null {
  return typeof v === "string" && v.trim() !== "" ? v.trim() : null;
}

function finite(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

export function parseOpenRequest(frame: unknown): OpenRequest | undefined {
  if (typeof frame !== "object" || frame === null) return undefined;
  const f = frame as Record<string, unknown>;
  if (f.type !== "browser.open_request") return undefined;
  const requestId = nonBlank(f.request_id);
  const sessionId = nonBlank(f.session_id);
  const rawUrl = nonBlank(f.url);
  const ts = finite(f.ts);
  const expires = finite(f.expires_at);
  if (!requestId || !sessionId || !rawUrl || ts === null || expires === null) return undefined;
  return {
    requestId,
    sessionId,
    turnId: typeof f.turn_id === "string" ? f.turn_id.trim() : "",
    rawUrl,
    title: cleanText(f.title),
    reason: cleanText(f.reason),
    trigger: f.trigger === "user_request" ? "user_request" : "proactive",
    ts,
    expiresAt: Math.min(expires, ts + REQUEST_LIFETIME_MS),
    protocolVersion: finite(f.protocol_version) ?? -1,
  };
}

// --- the engine ----------------------------------------------------------------

interface Recorded {
  sessionId: string;
  decision: OpenDecision;
  expiresAt: number;
}

function requestExpiry(request: OpenRequest, now: number): number {
  if (request.ts > now + REQUEST_LIFETIME_MS) return -Infinity;
  return Math.min(request.expiresAt, now + REQUEST_LIFETIME_MS);
}

function blockedRecord(reason: string, domain: string | null, url?: string): PermissionRecord {
  return {
    action: "open_source",
    actor: "agent",
    domain,
    ...(url ? { url } : {}),
    status: "blocked",
    allowed: false,
    reason,
  };
}

export class OpenRequestEngine {
  private readonly pending = new Map<string, PendingAsk>();
  private readonly live = new Map<string, { sessionId: string; decision: AskDecision }>();
  private readonly settled = new Map<string, Recorded>();
  private readonly early = new Map<string, Recorded>();
  private readonly rates = new Map<string, number[]>();

  constructor(private readonly enabled = true) {}

  pendingAskFor(sessionId: string): PendingAsk | undefined {
    const ask = this.pending.get(sessionId);
    return ask ? { ...ask, request: { ...ask.request } } : undefined;
  }

  /** The sessions with a pending ask, oldest first. */
  pendingSessions(): string[] {
    return [...this.pending.keys()];
  }

  previousDecision(requestId: string): Recorded | undefined {
    const live = this.live.get(requestId);
    if (live) return { sessionId: live.sessionId, decision: live.decision, expiresAt: live.decision.request.expiresAt };
    return this.settled.get(requestId) ?? this.early.get(requestId);
  }

  private record(into: Map<string, Recorded>, request: OpenRequest, decision: OpenDecision, now: number): void {
    into.delete(request.requestId);
    into.set(request.requestId, { sessionId: request.sessionId, decision, expiresAt: requestExpiry(request, now) });
    if (into.size <= MAX_DECISION_RECORDS) return;
    for (const [id, entry] of into) {
      if (into.size <= MAX_DECISION_RECORDS) break;
      if (id !== request.requestId && !(entry.expiresAt > now)) into.delete(id);
    }
    for (const id of into.keys()) {
      if (into.size <= MAX_DECISION_RECORDS) break;
      if (id !== request.requestId) into.delete(id);
    }
  }

  private deny(
    request: OpenRequest,
    reason: string,
    domain: string | null,
    permission: PermissionRecord,
    now: number,
    guardReason: GuardReason | null = null,
  ): DenyDecision {
    return {
      kind: "deny",
      request,
      reason,
      domain,
      guardReason,
      permission,
      audit: makeAuditEntry(permission, guardReason ?? reason, now),
    };
  }

  private settle<D extends OpenDecision & { request: OpenRequest }>(decision: D, now: number): D {
    this.record(this.settled, decision.request, decision, now);
    return decision;
  }

  private ignored(reason: IgnoredReason, requestId: string, previous: OpenDecision | null = null): IgnoredDecision {
    return { kind: "ignored", reason, requestId, previous };
  }

  private countRate(sessionId: string, now: number): boolean {
    const recent = (this.rates.get(sessionId) ?? []).filter((t) => now - t < RATE_WINDOW_MS);
    if (recent.length >= RATE_LIMIT) {
      this.rates.set(sessionId, recent);
      return false;
    }
    recent.push(now);
    this.rates.set(sessionId, recent);
    if (this.rates.size > RATE_SESSIONS_PRUNE_AT) {
      for (const [id, times] of this.rates) if (times.every((t) => now - t >= RATE_WINDOW_MS)) this.rates.delete(id);
    }
    return true;
  }

  /** Guard, canonical host and policy for an agent opening of `rawUrl`; a deny or the allowed/approval record. */
  private check(
    request: OpenRequest,
    rawUrl: string,
    policy: BrowserPermissionPolicy,
    now: number,
    early: boolean,
  ): DenyDecision | { url: string; host: string; port: string | null; permission: PermissionRecord } {
    const guard = checkOpenableUrl(rawUrl);
    if (!guard.ok) {
      const d = this.deny(request, "no_openable_http_url", null, blockedRecord("no_openable_http_url", null), now, guard.reason);
      this.record(early ? this.early : this.settled, request, d, now);
      return d;
    }
    if (!isCanonicalHost(guard.host)) {
      const d = this.deny(request, "host_mismatch", null, blockedRecord("host_mismatch", null, guard.url), now);
      this.record(early ? this.early : this.settled, request, d, now);
      return d;
    }
    return { url: guard.url, host: guard.host, port: guard.port, permission: evaluateBrowserPermission(policy, "open_source", guard.url, "agent") };
  }

  private policyDeny(request: OpenRequest, host: string, permission: PermissionRecord, now: number): DenyDecision | null {
    if (permission.domain !== host) {
      return this.settle(this.deny(request, "host_mismatch", permission.domain, { ...permission, status: "blocked", allowed: false, reason: "host_mismatch" }, now), now);
    }
    if (permission.status === "blocked") {
      const reason = POLICY_DENIALS.includes(permission.reason) ? permission.reason : "no_openable_http_url";
      return this.settle(this.deny(request, reason, host, permission, now), now);
    }
    return null;
  }

  private dropPending(ask: PendingAsk, reason: "superseded" | "pending_overflow", now: number): DenyDecision {
    this.pending.delete(ask.request.sessionId);
    this.live.delete(ask.request.requestId);
    const permission = blockedRecord(reason, ask.host, ask.url);
    return this.settle(this.deny(ask.request, reason, ask.host, permission, now), now);
  }

  decideOpenRequest(request: OpenRequest, policy: BrowserPermissionPolicy, now = Date.now()): OpenDecision {
    if (!this.enabled) return this.ignored("feature_disabled", request.requestId);
    const previous = this.previousDecision(request.requestId);
    if (previous) {
      return previous.sessionId !== request.sessionId
        ? this.ignored("foreign_session", request.requestId)
        : this.ignored("duplicate_request", request.requestId, previous.decision);
    }
    if (request.protocolVersion !== OPEN_PROTOCOL_VERSION) {
      const d: UnsupportedDecision = { kind: "unsupported", request, reason: "unsupported_protocol" };
      this.record(this.early, request, d, now);
      return d;
    }
    const checked = this.check(request, request.rawUrl, policy, now, true);
    if ("kind" in checked) return checked;
    const { url, host, port } = checked;
    if (now > requestExpiry(request, now)) {
      return this.settle(this.deny(request, "request_expired", host, blockedRecord("request_expired", host, url), now), now);
    }
    if (!this.countRate(request.sessionId, now)) {
      return this.settle(this.deny(request, "rate_limited", host, blockedRecord("rate_limited", host, url), now), now);
    }
    const permission = checked.permission;
    const refused = this.policyDeny(request, host, permission, now);
    if (refused) return refused;
    if (permission.status === "needs_approval") {
      const pending: PendingAsk = { request, url, host, port, createdAt: now };
      const earlier = this.pending.get(request.sessionId);
      const superseded = earlier && earlier.request.requestId !== request.requestId ? this.dropPending(earlier, "superseded", now) : null;
      const evicted: DenyDecision[] = [];
      while (this.pending.size >= MAX_PENDING_SESSIONS) {
        const oldest = this.pending.values().next().value as PendingAsk;
        evicted.push(this.dropPending(oldest, "pending_overflow", now));
      }
      const decision: AskDecision = {
        kind: "ask",
        request,
        pending,
        permission,
        audit: makeAuditEntry(permission, "manual_approval_required", now),
        superseded,
        evicted,
      };
      this.pending.set(request.sessionId, pending);
      this.live.set(request.requestId, { sessionId: request.sessionId, decision });
      return decision;
    }
    return this.settle(
      { kind: "execute", request, url, host, domain: host, permission, audit: makeAuditEntry(permission, null, now) },
      now,
    );
  }

  answerOpenRequest(
    requestId: string,
    answer: string,
    policy: BrowserPermissionPolicy,
    sessionId: string,
    now = Date.now(),
  ): OpenDecision {
    if (!this.enabled) return this.ignored("feature_disabled", requestId);
    if (answer !== "approve" && answer !== "cancel") return this.ignored("unknown_decision", requestId);
    const live = this.live.get(requestId);
    if (!live) {
      const previous = this.previousDecision(requestId);
      if (!previous) return this.ignored("unknown_request", requestId);
      return previous.sessionId !== sessionId
        ? this.ignored("foreign_session", requestId)
        : this.ignored("already_resolved", requestId, previous.decision);
    }
    if (live.sessionId !== sessionId) return this.ignored("foreign_session", requestId);
    const ask = this.pending.get(sessionId);
    if (!ask || ask.request.requestId !== requestId) {
      this.live.delete(requestId);
      return this.ignored("unknown_request", requestId);
    }
    this.pending.delete(sessionId);
    this.live.delete(requestId);
    const request = ask.request;
    if (answer === "cancel") {
      return this.settle(this.deny(request, "user_rejected", ask.host, blockedRecord("user_rejected", ask.host, ask.url), now), now);
    }
    const checked = this.check(request, ask.url, policy, now, false);
    if ("kind" in checked) return checked;
    const refused = this.policyDeny(request, checked.host, checked.permission, now);
    if (refused) return refused;
    const permission: PermissionRecord =
      checked.permission.status === "needs_approval"
        ? { ...checked.permission, status: "allowed", allowed: true, reason: "user_approved" }
        : checked.permission;
    return this.settle(
      {
        kind: "execute",
        request,
        url: checked.url,
        host: checked.host,
        domain: checked.host,
        permission,
        audit: makeAuditEntry(permission, null, now),
      },
      now,
    );
  }
}
