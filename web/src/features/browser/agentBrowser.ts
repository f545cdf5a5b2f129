// The agent's open requests in the app: frames in, decisions, agent tabs, exactly one
// terminal `browser.open_result` per request, pending asks riding on the next turns, and the
// cross-window notices and pending-ask mirror on `kavo://agent-browser`.
import { createComputed, createRoot } from "solid-js";
import { emit, hasNativeShell, listen, type Unlisten } from "../../native/bridge";
import { activeSession, knownSessions, setSessionUnread } from "../sessions/sessions.store";
import { browserRow, logVoiceEvent } from "../turn/turn.store";
import { sendControl } from "../voice/protocol";
import {
  bumpAgentAskRevision,
  dismissDenialHint,
  isHintableReason,
  setDenialHint,
  setPendingAskLookup,
} from "./agentAsk.store";
import {
  AGENT_BROWSER_FEATURE,
  browserLinks,
  browserPolicy,
  changeSessionTabs,
  markTabOpenedHere,
  recordBrowserAudit,
  sessionTabs,
  trustBrowserDomain,
} from "./browser.store";
import {
  OpenRequestEngine,
  parseOpenRequest,
  type DenyDecision,
  type OpenDecision,
  type OpenRequest,
} from "./decisions";
import { MAX_TABS, makeSourceTab, tabIdSlug } from "./tabs";
import type { BrowserPermissionPolicy } from "./types";

export const AGENT_BROWSER_EVENT = "kavo://agent-browser";
export const BROWSER_OPEN_REASON_CLIENT_NOT_READY = "client_not_ready";
export const BROWSER_OPEN_REASON_MALFORMED_REQUEST = "malformed_request";
export const BROWSER_OPEN_REASON_EXECUTOR_FAILED = "executor_failed";
export const ASK_TURN_LIMIT = 3;
export const AGENT_TAB_WAIT_MS = 10_000;
export const MAX_TERMINAL_RECORDS = 1024;

export type OpenStatus = "ask_pending" | "opened" | "queued" | "denied" | "error" | "unsupported";

export interface Outcome {
  status: OpenStatus;
  reason: string | null;
}

export interface Notice {
  kind: "notice";
  status: "ask_pending" | "denied" | "queued" | "opened" | "error";
  host: string;
  requestId: string;
  sessionId: string;
  ts: number;
}

export interface MirrorEntry {
  sessionId: string;
  requestId: string;
  host: string;
  turns: number;
}

type Executor = (request: OpenRequest) => Promise<{ decision: OpenDecision; outcome: Outcome | null }>;

interface AskHost {
  policy(): BrowserPermissionPolicy;
  applyExecute(decision: OpenDecision & { kind: "execute" }): Promise<Outcome>;
  recordAudit(decision: OpenDecision): void;
  trustDomain(host: string): void;
}

// --- page state ----------------------------------------------------------------------

let engine = new OpenRequestEngine(AGENT_BROWSER_FEATURE);
const terminal = new Map<string, { status: string; ts: number }>();
let unknownSessionDrops = 0;
let executor: Executor | null = null;
let askHost: AskHost | null = null;
let isHub = false;
const mirror = new Map<string, MirrorEntry>();
const epoch = Math.random().toString(36).slice(2, 12);
const epochAt = Date.now();
let revision = 0;
let lastTaken: { epoch: string; epochAt: number; rev: number } | null = null;
let listening: Promise<Unlisten> | null = null;

setPendingAskLookup((sessionId) => engine.pendingAskFor(sessionId));

export function agentBrowserUnknownSessionDrops(): number {
  return unknownSessionDrops;
}

/** For tests: a fresh page. */
export function resetAgentBrowser(): void {
  engine = new OpenRequestEngine(AGENT_BROWSER_FEATURE);
  setPendingAskLookup((sessionId) => engine.pendingAskFor(sessionId));
  terminal.clear();
  unknownSessionDrops = 0;
  executor = null;
  askHost = null;
  isHub = false;
  mirror.clear();
  revision = 0;
  lastTaken = null;
  listening = null;
}

export function agentEngine(): OpenRequestEngine {
  return engine;
}

// --- results and notices -------------------------------------------------------------

export function sendBrowserOpenResult(r: {
  requestId: string;
  sessionId: string;
  status: OpenStatus;
  reason: string | null;
  domain: string | null;
}): boolean {
  if (terminal.has(r.requestId)) {
    console.info(`[browser.open_result] suppressed (terminal already sent) request_id=${r.requestId} status=${r.status}`);
    logVoiceEvent(`browser.terminal_suppressed request_id=${r.requestId} status=${r.status}`);
    return false;
  }
  if (r.status !== "ask_pending") {
    terminal.set(r.requestId, { status: r.status, ts: Date.now() });
    if (terminal.size > MAX_TERMINAL_RECORDS) {
      for (const id of terminal.keys()) {
        if (terminal.size <= MAX_TERMINAL_RECORDS) break;
        if (id !== r.requestId) terminal.delete(id);
      }
    }
  }
  sendControl({
    type: "browser.open_result",
    protocol_version: 1,
    request_id: r.requestId,
    session_id: r.sessionId,
    status: r.status,
    reason: r.reason,
    domain: r.domain,
    ts: Date.now(),
  }).catch((e) => console.warn("[browser.open_result] send failed (non-fatal):", e));
  return true;
}

export function notifyAgentBrowser(notice: Omit<Notice, "kind" | "ts">): void {
  void emit(AGENT_BROWSER_EVENT, { kind: "notice", ...notice, ts: Date.now() });
}

function denied(d: DenyDecision): void {
  sendBrowserOpenResult({ requestId: d.request.requestId, sessionId: d.request.sessionId, status: "denied", reason: d.reason, domain: d.domain });
}

// --- sessions ------------------------------------------------------------------------

function sessionKnown(sessionId: string): boolean {
  return sessionId === activeSession().sessionId || knownSessions().some((s) => s.sessionId === sessionId);
}

function sessionShown(sessionId: string): boolean {
  return browserLinks().workspaceShown() && activeSession().sessionId === sessionId;
}

function markUnread(sessionId: string): void {
  if (!sessionShown(sessionId)) setSessionUnread(sessionId, true);
}

function auditDecision(d: OpenDecision): void {
  if (d.kind !== "deny" && d.kind !== "ask" && d.kind !== "execute") return;
  const detail = d.kind === "deny" ? (d.guardReason ?? d.reason) : d.audit.detail;
  recordBrowserAudit(d.permission, detail);
}

// --- publishing the pending asks -----------------------------------------------------

export function publishPendingAsks(sessionId?: string): void {
  if (!isHub) return;
  const ids = new Set(mirror.keys());
  if (sessionId) ids.add(sessionId);
  for (const id of ids) {
    const ask = engine.pendingAskFor(id);
    const entry = mirror.get(id);
    if (!ask) mirror.delete(id);
    else if (entry && entry.requestId === ask.request.requestId) mirror.set(id, { ...entry, host: ask.host });
    else mirror.set(id, { sessionId: id, requestId: ask.request.requestId, host: ask.host, turns: 0 });
  }
  revision += 1;
  void emit(AGENT_BROWSER_EVENT, { kind: "pending", epoch, epochAt, rev: revision, entries: [...mirror.values()], ts: Date.now() });
}

export function pendingAskForFrames(sessionId: string): { request_id: string; host: string } | null {
  if (sessionId === "") return null;
  if (isHub) {
    const ask = engine.pendingAskFor(sessionId);
    return ask ? { request_id: ask.request.requestId, host: ask.host } : null;
  }
  const entry = mirror.get(sessionId);
  return entry ? { request_id: entry.requestId, host: entry.host } : null;
}

/** The frame with the session's pending ask added when it carries an answer and has none yet. */
export function attachPendingAsk(frame: Record<string, unknown>, sessionId: string): { frame: Record<string, unknown>; confirmSent: (() => void) | null } {
  const carriers = ["turn.commit", "user.query.text", "user.query.local"];
  if (!carriers.includes(String(frame.type)) || frame.pending_browser_ask !== undefined) return { frame, confirmSent: null };
  const ask = pendingAskForFrames(sessionId);
  if (!ask) return { frame, confirmSent: null };
  return { frame: { ...frame, pending_browser_ask: ask }, confirmSent: () => askRodeOnTurn(sessionId, ask.request_id) };
}

/** An ask went out with a turn: counted in the hub, reported by the overlay. */
export function askRodeOnTurn(sessionId: string, requestId: string): void {
  if (!isHub) {
    void emit(AGENT_BROWSER_EVENT, { kind: "ask_attached", sessionId, requestId, ts: Date.now() });
    return;
  }
  countAsk(sessionId, requestId);
}

function countAsk(sessionId: string, requestId: string): void {
  const ask = engine.pendingAskFor(sessionId);
  if (!ask || ask.request.requestId !== requestId) return;
  const entry = mirror.get(sessionId);
  const turns = entry && entry.requestId === requestId ? entry.turns + 1 : 1;
  mirror.set(sessionId, { sessionId, requestId, host: ask.host, turns });
  if (turns < ASK_TURN_LIMIT) {
    publishPendingAsks(sessionId);
    return;
  }
  if (!askHost) {
    console.info(`[agent-ask] self-cancel skipped (no host) request_id=${requestId}`);
    publishPendingAsks(sessionId);
    return;
  }
  const decision = engine.answerOpenRequest(requestId, "cancel", askHost.policy(), sessionId);
  mirror.delete(sessionId);
  bumpAgentAskRevision();
  if (decision.kind === "deny") {
    const unanswered: DenyDecision = {
      ...decision,
      reason: "unanswered",
      permission: { ...decision.permission, reason: "unanswered" },
    };
    auditDecision(unanswered);
    sendBrowserOpenResult({ requestId, sessionId, status: "denied", reason: "unanswered", domain: ask.host });
    notifyAgentBrowser({ status: "denied", host: ask.host, requestId, sessionId });
  } else {
    console.info(`[agent-ask] self-cancel found no live ask request_id=${requestId}`);
  }
  publishPendingAsks(sessionId);
}

// --- receiving on the bus (both windows) ---------------------------------------------

function takePending(p: Record<string, unknown>): void {
  if (typeof p.rev !== "number" || !Number.isFinite(p.rev)) return;
  const e = typeof p.epoch === "string" ? p.epoch : "";
  const at = typeof p.epochAt === "number" ? p.epochAt : 0;
  const newer = lastTaken === null || (e !== lastTaken.epoch ? at >= lastTaken.epochAt : p.rev > lastTaken.rev);
  if (!newer) return;
  lastTaken = { epoch: e, epochAt: at, rev: p.rev };
  mirror.clear();
  for (const raw of Array.isArray(p.entries) ? p.entries : []) {
    const x = raw as Record<string, unknown>;
    const ok = (v: unknown) => typeof v === "string" && v.trim() !== "";
    if (!ok(x?.sessionId) || !ok(x?.requestId) || !ok(x?.host)) continue;
    const turns = typeof x.turns === "number" && Number.isFinite(x.turns) ? x.turns : 0;
    mirror.set(x.sessionId as string, { sessionId: x.sessionId as string, requestId: x.requestId as string, host: x.host as string, turns });
  }
}

/** Listens to the bus once per page; the hub takes ask-attached messages, the overlay pending ones. */
export function listenAgentBrowser(): Promise<Unlisten> {
  if (!hasNativeShell()) return Promise.resolve(() => {});
  if (!listening) {
    listening = listen(AGENT_BROWSER_EVENT, (e) => {
      const p = e.payload as Record<string, unknown> | null;
      if (typeof p !== "object" || p === null) return;
      if (p.kind === "pending" && !isHub) takePending(p);
      else if (p.kind === "ask_attached" && isHub && typeof p.sessionId === "string" && typeof p.requestId === "string") {
        countAsk(p.sessionId, p.requestId);
      }
    }).catch(() => {
      listening = null;
      return () => {};
    });
  }
  return listening;
}

// --- the frame handlers (hub) --------------------------------------------------------

function text(v: unknown): string {
  return typeof v === "string" ? v.trim() : "";
}

function logOutcome(requestId: string, status: string, reason: string | null): void {
  console.info(`[browser.open_request] request_id=${requestId} outcome=${status}/${reason ?? ""}`);
}

export async function handleBrowserOpenRequest(frame: Record<string, unknown>): Promise<void> {
  const requestId = text(frame.request_id);
  if (requestId === "") {
    console.info("[browser.open_request] dropped: no request_id");
    return;
  }
  const sessionId = text(frame.session_id);
  if (sessionId === "" || !sessionKnown(sessionId)) {
    unknownSessionDrops += 1;
    const n = unknownSessionDrops;
    if (n <= 3) {
      console.info(`[browser.open_request] dropped: unknown session request_id=${requestId}`);
      logVoiceEvent(`browser.unknown_session request_id=${requestId}`);
    } else if (n >= 10 && /^10*$/.test(String(n))) {
      console.info(`[browser.open_request] dropped: unknown session (total=${n})`);
      logVoiceEvent(`browser.unknown_session total=${n}`);
    }
    return;
  }
  const result = (status: OpenStatus, reason: string | null, domain: string | null = null) => {
    logOutcome(requestId, status, reason);
    sendBrowserOpenResult({ requestId, sessionId, status, reason, domain });
  };
  if (!AGENT_BROWSER_FEATURE) return result("unsupported", "feature_disabled");
  const request = parseOpenRequest(frame);
  if (!request) return result("unsupported", BROWSER_OPEN_REASON_MALFORMED_REQUEST);
  if (!executor) return result("error", BROWSER_OPEN_REASON_CLIENT_NOT_READY);
  let ran: Awaited<ReturnType<Executor>>;
  try {
    ran = await executor(request);
  } catch (e) {
    console.warn("[browser.open_request] executor failed:", e);
    return result("error", BROWSER_OPEN_REASON_EXECUTOR_FAILED);
  }
  const { decision, outcome } = ran;
  switch (decision.kind) {
    case "ask":
      for (const d of [...decision.evicted, ...(decision.superseded ? [decision.superseded] : [])]) denied(d);
      return result("ask_pending", decision.permission.reason, decision.pending.host);
    case "unsupported":
      return result("unsupported", decision.reason);
    case "ignored":
      if (decision.reason === "feature_disabled") return result("unsupported", "feature_disabled");
      console.info(`[browser.open_request] request_id=${requestId} ignored=${decision.reason}`);
      return;
    default:
      break;
  }
  if (!outcome) {
    if (decision.kind === "deny") return result("denied", decision.reason, decision.domain);
    return result("error", BROWSER_OPEN_REASON_EXECUTOR_FAILED);
  }
  const fallback = decision.kind === "deny" ? decision.reason : decision.permission.reason;
  result(outcome.status, outcome.reason ?? fallback, decision.domain);
}

export async function resolveAgentAsk(a: {
  requestId: string;
  sessionId: string;
  answer: string;
  trustHost?: string;
}): Promise<OpenDecision | undefined> {
  const host = askHost;
  if (!host) {
    console.info(`[agent-ask] no host registered request_id=${a.requestId}`);
    return undefined;
  }
  if (a.trustHost) host.trustDomain(a.trustHost);
  const decision = engine.answerOpenRequest(a.requestId, a.answer, host.policy(), a.sessionId);
  bumpAgentAskRevision();
  if (decision.kind === "ignored") {
    console.info(`[agent-ask] ignored=${decision.reason} request_id=${a.requestId}`);
    return decision;
  }
  if (decision.kind === "unsupported") return decision;
  host.recordAudit(decision);
  if (decision.kind === "deny") {
    denied(decision);
    if (decision.reason !== "user_rejected") {
      setDenialHint(a.sessionId, { requestId: a.requestId, host: decision.domain ?? "", reason: decision.reason, hintable: isHintableReason(decision.reason) });
    }
    notifyAgentBrowser({ status: "denied", host: decision.domain ?? "", requestId: a.requestId, sessionId: a.sessionId });
    return decision;
  }
  if (decision.kind === "execute") {
    let outcome: Outcome | null = null;
    try {
      outcome = await host.applyExecute(decision);
    } catch (e) {
      console.warn("[agent-ask] execute failed (non-fatal):", e);
    }
    sendBrowserOpenResult({
      requestId: a.requestId,
      sessionId: a.sessionId,
      status: outcome?.status ?? "error",
      reason: outcome ? (outcome.reason ?? decision.permission.reason) : BROWSER_OPEN_REASON_EXECUTOR_FAILED,
      domain: decision.domain,
    });
  }
  return decision;
}

export async function handleBrowserAskResolve(frame: Record<string, unknown>): Promise<void> {
  if (!AGENT_BROWSER_FEATURE) return;
  const requestId = text(frame.request_id);
  if (requestId === "") return;
  const sessionId = text(frame.session_id);
  if (sessionId === "" || !sessionKnown(sessionId)) {
    console.info(`[browser.ask_resolve] dropped: unknown session request_id=${requestId}`);
    return;
  }
  if (frame.protocol_version !== 1) {
    console.info(`[browser.ask_resolve] ignored: protocol mismatch request_id=${requestId}`);
    return;
  }
  if (frame.decision !== "approve" && frame.decision !== "cancel") {
    console.info(`[browser.ask_resolve] ignored: unknown decision request_id=${requestId}`);
    return;
  }
  const before = engine.pendingAskFor(sessionId)?.request.requestId;
  try {
    await resolveAgentAsk({ requestId, sessionId, answer: frame.decision });
  } catch (e) {
    console.warn(`[browser.ask_resolve] resolve failed request_id=${requestId}:`, e);
  }
  if (engine.pendingAskFor(sessionId)?.request.requestId !== before) publishPendingAsks(sessionId);
}

/** Both frame types, as the protocol hands them over in the hub. */
export function handleBrowserFrame(frame: Record<string, unknown>): void {
  if (frame.type === "browser.open_request") void handleBrowserOpenRequest(frame);
  else if (frame.type === "browser.ask_resolve") void handleBrowserAskResolve(frame);
}

// --- opening approved pages (hub) ----------------------------------------------------

// Follows every status the tab takes: a pane that opened and was quarantined a moment later
// (a redirect to a private address) has opened, even when both came before a poll would look.
function waitForTab(sessionId: string, tabId: string): Promise<"opened" | "error" | "queued"> {
  return new Promise((resolve) => {
    createRoot((dispose) => {
      let settled = false;
      const settle = (outcome: "opened" | "error" | "queued") => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        queueMicrotask(dispose);
        resolve(outcome);
      };
      const timer = setTimeout(() => settle("queued"), AGENT_TAB_WAIT_MS);
      createComputed(() => {
        const status = sessionTabs(sessionId).tabs.find((t) => t.id === tabId)?.status;
        if (status === "embedded") settle("opened");
        else if (status === "blocked") settle("error");
        else if (status === "preview" || status === "external") settle("queued");
      });
    });
  });
}

export async function applyAgentExecute(decision: OpenDecision & { kind: "execute" }): Promise<Outcome> {
  const { request, host } = decision;
  const sessionId = request.sessionId;
  const notice = (status: Notice["status"]) => notifyAgentBrowser({ status, host, requestId: request.requestId, sessionId });
  if (!sessionKnown(sessionId)) {
    browserRow("error", `agent session gone: ${host}`);
    notice("denied");
    return { status: "denied", reason: "session_gone" };
  }
  const tab = makeSourceTab(
    { name: request.title ?? host, host, url: decision.url, type: "agent", openedFromTurnId: request.turnId || null },
    { id: tabIdSlug(`agent-${request.requestId}`), status: "idle", openedBy: "agent" },
  );
  const shown = sessionShown(sessionId);
  markTabOpenedHere(tab.id);
  changeSessionTabs(sessionId, (e) => {
    const all = [...e.tabs.filter((t) => t.id !== tab.id), tab];
    const kept = all.slice(-MAX_TABS);
    const dropped = all.slice(0, all.length - kept.length).map((t) => t.id);
    if (dropped.length > 0) browserRow("warning", `agent tab cap evicted: ${dropped.join(", ")}`);
    const activeId = shown ? tab.id : kept.some((t) => t.id === e.activeId) ? e.activeId : kept[kept.length - 1]!.id;
    return { tabs: kept, activeId };
  });
  markUnread(sessionId);
  if (!shown || browserLinks().paneSuppressed() || !hasNativeShell()) {
    browserRow("warning", `agent queued: ${host}`);
    notice("queued");
    return { status: "queued", reason: null };
  }
  const status = await waitForTab(sessionId, tab.id);
  if (status === "error") {
    browserRow("error", `agent open failed: ${host}`);
    notice("error");
    return { status: "error", reason: "native_open_failed" };
  }
  browserRow(status === "opened" ? "ok" : "warning", `agent ${status}: ${host}`);
  notice(status);
  return { status, reason: null };
}

async function runExecutor(request: OpenRequest): Promise<{ decision: OpenDecision; outcome: Outcome | null }> {
  const decision = engine.decideOpenRequest(request, browserPolicy());
  if (decision.kind === "ignored" || decision.kind === "unsupported") return { decision, outcome: null };
  auditDecision(decision);
  const sessionId = request.sessionId;
  if (decision.kind === "ask") {
    for (const d of [...(decision.superseded ? [decision.superseded] : []), ...decision.evicted]) {
      auditDecision(d);
      notifyAgentBrowser({ status: "denied", host: d.domain ?? "", requestId: d.request.requestId, sessionId: d.request.sessionId });
    }
    markUnread(sessionId);
    dismissDenialHint(sessionId);
    bumpAgentAskRevision();
    publishPendingAsks(sessionId);
    notifyAgentBrowser({ status: "ask_pending", host: decision.pending.host, requestId: request.requestId, sessionId });
    browserRow("warning", `agent ask: ${decision.pending.host}`);
    return { decision, outcome: null };
  }
  if (decision.kind === "deny") {
    setDenialHint(sessionId, { requestId: request.requestId, host: decision.domain ?? "", reason: decision.reason, hintable: isHintableReason(decision.reason) });
    markUnread(sessionId);
    notifyAgentBrowser({ status: "denied", host: decision.domain ?? "", requestId: request.requestId, sessionId });
    browserRow("warning", `agent denied: ${decision.domain ?? "url"} / ${decision.reason}`);
    return { decision, outcome: { status: "denied", reason: decision.reason } };
  }
  return { decision, outcome: await applyAgentExecute(decision) };
}

/** Registers the hub's executor and ask host and starts the bus; returns the stop. */
export function startAgentBrowserHub(): () => void {
  isHub = true;
  executor = runExecutor;
  askHost = {
    policy: browserPolicy,
    applyExecute: async (d) => {
      try {
        return await applyAgentExecute(d);
      } catch (e) {
        notifyAgentBrowser({ status: "error", host: d.host, requestId: d.request.requestId, sessionId: d.request.sessionId });
        throw e;
      }
    },
    recordAudit: auditDecision,
    trustDomain: trustBrowserDomain,
  };
  void listenAgentBrowser();
  return () => {
    executor = null;
    askHost = null;
  };
}

