// The state of the voice turn in this window: its signals, the trace of the
// current turn and the session's turn list.
import { createSignal } from "solid-js";
import { formatMoney, hubAnswerText } from "./answerText";
import { attachmentRows, type TraceAttachment } from "./attachmentRows";
import { sourceCardsOf, type SourceCard } from "./sourceCards";
import { isObject, type TurnMetadata } from "./turnMetadata";

export type TurnPhase =
  | "idle"
  | "starting"
  | "listening"
  | "stopping"
  | "transcribing_local"
  | "sending_query"
  | "routing"
  | "processing"
  | "speaking"
  | "error";

export type WsStatus = "connecting" | "connected" | "disconnected";
export type TraceStatus = "ok" | "running" | "warning" | "error";

export interface TraceRow {
  id: string;
  stage: string;
  status: TraceStatus;
  detail: string;
  seq: number;
  ts: number;
  relMs: number;
  isMutable: boolean;
  attachmentId?: string;
}

export interface SessionHistoryTurn {
  turnId: string;
  sessionId: string;
  question: string;
  answer: string;
  sources: SourceCard[];
  ts: number;
  status?: "stopped";
  metadata?: TurnMetadata;
  attachments?: TraceAttachment[];
  traceRows?: TraceRow[];
  turnIndex?: number;
  origin?: "pg";
}

export interface InputLimitNotice {
  limit_kind: string;
  limit: number;
  actual?: number;
  truncated_text?: string;
}

export interface VoiceEvent {
  ts: number;
  event: string;
}

export const [turnPhase, setTurnPhase] = createSignal<TurnPhase>("idle");
export const [wsStatus, setWsStatus] = createSignal<WsStatus>("connecting");
export const [lastError, setLastError] = createSignal<string | null>(null);
export const [lastErrorMessage, setLastErrorMessage] = createSignal<string | null>(null);
export const [responseText, setResponseText] = createSignal("");
export const [partialTranscript, setPartialTranscript] = createSignal("");
export const [questionText, setQuestionText] = createSignal("");
export const [answerMetadata, setAnswerMetadata] = createSignal<TurnMetadata | null>(null);
export const [backendStatusPhase, setBackendStatusPhase] = createSignal<string | null>(null);
export const [currentTurnId, setCurrentTurnId] = createSignal<string | null>(null);
export const [lifecyclePhase, setLifecyclePhase] = createSignal<string>("idle");
export const [activePressId, setActivePressId] = createSignal<string | null>(null);
/** The press of the latest hotkey turn, kept after its key is up (null for an on-screen turn). */
export const [turnPressId, setTurnPressId] = createSignal<string | null>(null);
export const [turnStartError, setTurnStartError] = createSignal<string | null>(null);
export const [cancelInFlight, setCancelInFlight] = createSignal(false);
export const [modelRouteUsed, setModelRouteUsed] = createSignal<Record<string, unknown> | null>(null);
export const [voiceGuardMessage, setVoiceGuardMessage] = createSignal<string | null>(null);
export const [inputLimitNotice, setInputLimitNotice] = createSignal<InputLimitNotice | null>(null);
export const [turnAttachments, setTurnAttachments] = createSignal<TraceAttachment[]>([]);
const [rows, setRows] = createSignal<TraceRow[]>([]);
const [sources, setSources] = createSignal<SourceCard[]>([]);
const [turns, setTurns] = createSignal<SessionHistoryTurn[]>([]);
const [turnSession, setTurnSession] = createSignal<string | null>(null);
const [voiceEvents, setVoiceEvents] = createSignal<VoiceEvent[]>([]);
const [drafts, setDrafts] = createSignal<ReadonlyMap<string, string>>(new Map());

export const traceRows = rows;
export const answerSources = sources;
export const sessionTurns = turns;
export const turnSessionId = turnSession;
export const voiceEventLog = voiceEvents;
export const composerDrafts = drafts;

/** The history's turn list is replaced as a whole (loading, merging). */
export function setSessionTurns(next: readonly SessionHistoryTurn[]): void {
  setTurns(boundSessionTurns(next));
}

// --- what the turn state needs from the sessions and the history ------------

export interface TurnSessionLinks {
  activeSessionId(): string;
  /** The session was just used: its `updatedAt` becomes now. */
  markSessionUsed(sessionId: string): void;
  /** A turn of the session was recorded; the history saves it. */
  persistSession(sessionId: string): void;
}

let links: TurnSessionLinks = {
  activeSessionId: () => "",
  markSessionUsed: () => {},
  persistSession: () => {},
};

export function linkTurnSessions(next: Partial<TurnSessionLinks>): void {
  links = { ...links, ...next };
}

function persist(sessionId: string): void {
  try {
    links.persistSession(sessionId);
  } catch {
    // Saving the history is a convenience of its own.
  }
}

// --- small shared pieces -------------------------------------------------

export const VOICE_EVENT_LOG_SIZE = 10;

export function logVoiceEvent(event: string): void {
  setVoiceEvents((log) => [...log, { ts: Date.now(), event }].slice(-VOICE_EVENT_LOG_SIZE));
}

export function getComposerDraft(key: string): string {
  return drafts().get(key) ?? "";
}

export function setComposerDraft(key: string, text: string): void {
  setDrafts((m) => new Map(m).set(key, text));
}

export function removeComposerDraft(key: string): void {
  setDrafts((m) => {
    const next = new Map(m);
    next.delete(key);
    return next;
  });
}

// --- the visible turn ----------------------------------------------------

export function showAnswer(text: string, metadata?: TurnMetadata | null, turnId?: string | null): void {
  setResponseText(text);
  setAnswerMetadata(metadata ?? null);
  if (turnId != null) setCurrentTurnId(turnId);
  setPartialTranscript("");
  setBackendStatusPhase(null);
  setLifecyclePhase("answer");
}

export function followBackendTurn(turnId: string, phase: string): void {
  if (turnId !== currentTurnId()) {
    setCurrentTurnId(turnId);
    setResponseText("");
    setAnswerMetadata(null);
    setPartialTranscript("");
    setQuestionText("");
    setBackendStatusPhase(null);
  }
  setLifecyclePhase(phase);
}

/** A new press: nothing of the turn before it stays on show (it stays in the thread). */
export function beginTurnView(): void {
  setCurrentTurnId(null);
  setResponseText("");
  setAnswerMetadata(null);
  setPartialTranscript("");
  setQuestionText("");
  setBackendStatusPhase(null);
  setLifecyclePhase("idle");
}

export function setTurnSessionId(sessionId: string | null): void {
  setTurnSession(sessionId);
}

export function clearTurnErrors(): void {
  setLastError(null);
  setLastErrorMessage(null);
}

// --- the trace -----------------------------------------------------------

let traceTurnId: string | null = null;
let traceQuestion = "";
let nextSeq = 0;
let traceStart = 0;
let openStageRow: string | null = null;

/** The turn id the trace belongs to, once known. */
export function currentTraceTurnId(): string | null {
  return traceTurnId;
}

export function currentTraceQuestion(): string {
  return traceQuestion;
}

export interface NewTraceRow {
  id: string;
  stage: string;
  status: TraceStatus;
  detail: string;
  attachmentId?: string;
}

export function addTraceRow(row: NewTraceRow, mutable = false): void {
  const now = Date.now();
  const added: TraceRow = { ...row, seq: nextSeq++, ts: now, relMs: now - traceStart, isMutable: mutable };
  setRows((list) => [...list, added]);
}

/** Only mutable rows change. */
export function updateTraceRow(id: string, status: TraceStatus, detail?: string): void {
  setRows((list) =>
    list.map((r) => (r.id === id && r.isMutable ? { ...r, status, ...(detail !== undefined ? { detail } : {}) } : r)),
  );
}

function copyRowsIntoPreviousTurn(): void {
  const id = traceTurnId;
  const current = rows();
  if (id === null || current.length === 0) return;
  setTurns((list) => list.map((t) => (t.turnId === id ? { ...t, traceRows: [...current] } : t)));
}

export function startTrace(question?: string | null): void {
  copyRowsIntoPreviousTurn();
  setTurnSession(links.activeSessionId());
  nextSeq = 0;
  traceStart = Date.now();
  openStageRow = null;
  traceTurnId = null;
  traceQuestion = question ?? "";
  setSources([]);
  setRows([
    {
      id: "user.query",
      seq: 0,
      stage: "User query",
      status: "ok",
      detail: question || "voice turn accepted",
      ts: traceStart,
      relMs: 0,
      isMutable: false,
    },
  ]);
  nextSeq = 1;
}

const STAGES: Record<string, { stage: string; detail: string }> = {
  stt: { stage: "STT", detail: "speech-to-text active" },
  router: { stage: "Router", detail: "routing model and game context" },
  cache: { stage: "Cache lookup", detail: "checking solved answer cache" },
  memory: { stage: "Memory lookup", detail: "checking session and player memory" },
  rag: { stage: "RAG lookup", detail: "querying knowledge sources" },
  deep: { stage: "Deep search", detail: "deep search requested" },
  generating: { stage: "Model answer", detail: "generating full answer" },
  tts: { stage: "TTS", detail: "voice playback stream" },
};

function closeOpenStageRow(): void {
  if (openStageRow !== null) updateTraceRow(openStageRow, "ok");
}

/** A backend stage begins: the previous one is done. */
export function stageRow(phase: string): void {
  closeOpenStageRow();
  openStageRow = `status.${phase}`;
  const known = Object.prototype.hasOwnProperty.call(STAGES, phase) ? STAGES[phase] : undefined;
  addTraceRow({ id: openStageRow, stage: known?.stage ?? phase, detail: known?.detail ?? phase, status: "running" }, true);
}

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

export function backendTraceEvent(frame: Record<string, unknown>): void {
  const turnId = text(frame.turn_id);
  if (turnId !== undefined) traceTurnId = turnId;
  const status = text(frame.status) ?? "";
  let detail = text(frame.detail);
  if (detail === undefined) {
    detail = status;
    const latency = num(frame.latency_ms);
    if (latency !== undefined) detail += ` / ${latency}ms`;
    const cost = num(frame.cost_usd);
    if (cost !== undefined) detail += ` / ${formatMoney(cost)}`;
  }
  const traceId = text(frame.trace_id) ?? (num(frame.trace_id) !== undefined ? String(frame.trace_id) : "");
  const id = `backend.${traceId}`;
  const metadata = isObject(frame.metadata) ? frame.metadata : {};
  const rowStatus: TraceStatus =
    status === "started"
      ? "running"
      : status === "error"
        ? "error"
        : status === "warning" || status === "skipped" || metadata.fallback_used === true
          ? "warning"
          : "ok";
  if (status === "started") {
    addTraceRow({ id, stage: text(frame.label) ?? text(frame.stage) ?? "", status: rowStatus, detail }, true);
  } else if (rows().some((r) => r.id === id)) {
    updateTraceRow(id, rowStatus, detail);
  } else {
    addTraceRow({ id, stage: text(frame.label) ?? text(frame.stage) ?? "", status: rowStatus, detail });
  }
}

export function lifecycleRow(phase: string, turnId?: string | null): void {
  if (turnId != null && traceTurnId !== null && turnId !== traceTurnId) {
    setSources([]);
    setTurnAttachments([]);
  }
  if (turnId != null) traceTurnId = turnId;
  if (phase === "listening") {
    traceQuestion = "";
    setTurnAttachments([]);
  }
  addTraceRow({
    id: `lifecycle.${phase}.${nextSeq}`,
    stage: "Turn lifecycle",
    status: phase === "listening" ? "running" : "ok",
    detail: turnId != null ? `${phase} / ${turnId}` : phase,
  });
}

export function modelRouteRow(route: Record<string, unknown>): void {
  const fallback = route.fallback_used === true;
  const latency = num(route.latency_ms);
  let detail = `${text(route.model_id) ?? "unknown model"} / ${latency !== undefined ? `${latency}ms` : "latency pending"}`;
  const cost = num(route.cost_usd);
  if (cost !== undefined) detail += ` / ${formatMoney(cost)}`;
  if (fallback) detail += " / fallback";
  addTraceRow({ id: "model.route", stage: "Model route", status: fallback ? "warning" : "ok", detail });
}

export function deepSearchRow(reason?: string | null, turnId?: string | null): void {
  if (traceTurnId === null && turnId != null) traceTurnId = turnId;
  addTraceRow({
    id: "deep.cta",
    stage: "Deep search",
    status: "warning",
    detail: reason ? `available: ${reason}` : "available for this answer",
  });
}

export function errorRow(code: string, message?: string | null): void {
  addTraceRow({ id: `error.${code}`, stage: "Pipeline error", status: "error", detail: message || code });
}

export function actionGuardRow(detail: string): void {
  addTraceRow({ id: "action.stale", stage: "Action guard", status: "warning", detail });
}

export function browserRow(status: TraceStatus, detail: string): void {
  addTraceRow({ id: `browser.${Date.now()}`, stage: "Browser", status, detail });
}

export function addAttachmentRows(attachments: readonly TraceAttachment[]): void {
  for (const row of attachmentRows(attachments)) addTraceRow(row);
}

// --- turn records --------------------------------------------------------

export const SESSION_TURNS_PER_SESSION = 200;

/** At most 200 turns per session, each session's newest; the whole list in time order. */
export function boundSessionTurns(list: readonly SessionHistoryTurn[]): SessionHistoryTurn[] {
  const bySession = new Map<string, SessionHistoryTurn[]>();
  for (const t of list) {
    const group = bySession.get(t.sessionId);
    if (group) group.push(t);
    else bySession.set(t.sessionId, [t]);
  }
  const kept: SessionHistoryTurn[] = [];
  for (const group of bySession.values()) {
    group.sort((a, b) => a.ts - b.ts);
    kept.push(...group.slice(-SESSION_TURNS_PER_SESSION));
  }
  return kept.sort((a, b) => a.ts - b.ts);
}

function putTurn(turn: SessionHistoryTurn): void {
  setTurns((list) => {
    const at = list.findIndex((t) => t.turnId === turn.turnId);
    const next = at < 0 ? [...list, turn] : list.map((t, i) => (i === at ? turn : t));
    return boundSessionTurns(next);
  });
}

const ANSWER_PATHS: Record<string, string> = {
  cache: "из кэша (готовый ответ)",
  memory: "из памяти игрока",
  rag: "из базы знаний (RAG)",
  live_t4: "живой веб-поиск",
  deep_t3: "глубокий поиск",
  tier2: "живой глубокий веб-поиск",
  tier3: "живой глубокий веб-поиск",
  fast_only: "модель напрямую (без источников)",
  clarification: "уточняющий вопрос",
};

export function answerPathLabel(path: string | undefined): string {
  if (path === undefined || path === "") return "источник неизвестен";
  return Object.prototype.hasOwnProperty.call(ANSWER_PATHS, path) ? ANSWER_PATHS[path]! : `неизвестный путь (${path})`;
}

const count = (v: unknown): number => (Array.isArray(v) ? v.length : (num(v) ?? 0));

function isStaleSource(s: Record<string, unknown>): boolean {
  return s.health === "stale" || s.freshness === "stale" || s.stale_risk === "high";
}

function metadataRows(m: TurnMetadata): NewTraceRow[] {
  const out: NewTraceRow[] = [];
  const ctx = m.session_context;
  const query = text(ctx?.retrieval_query);
  if (ctx && query) {
    out.push({
      id: "retrieval.query",
      stage: "Retrieval query",
      status: ctx.retrieval_query_reason != null && ctx.retrieval_query_reason !== "" ? "warning" : "ok",
      detail: query,
    });
  }
  if (ctx && ("agent_name" in ctx || "selected_skills" in ctx || "enabled_knowledge_sources" in ctx)) {
    const enabled = Array.isArray(ctx.knowledge_sources)
      ? ctx.knowledge_sources.filter((s): s is Record<string, unknown> => isObject(s) && s.enabled === true)
      : [];
    const stale = enabled.filter(isStaleSource).length;
    let knowledge: string;
    if (ctx.knowledge_enabled === false) knowledge = "knowledge off";
    else if (enabled.length > 0) knowledge = `${enabled.length} sources${stale > 0 ? ` / ${stale} stale` : ""}`;
    else knowledge = `${count(ctx.enabled_knowledge_sources)} sources`;
    out.push({
      id: "session.config",
      stage: "Session config",
      status: ctx.memory_enabled === false || ctx.knowledge_enabled === false || stale > 0 ? "warning" : "ok",
      detail: `${text(ctx.agent_name) || "Kavo"} / ${count(ctx.selected_skills)} skills / ${knowledge}`,
    });
  }
  if (m.retrieval_path !== undefined) {
    out.push({
      id: "retrieval.path",
      stage: "Answer path",
      status: m.retrieval_path === "fast_only" ? "warning" : "ok",
      detail: `${m.retrieval_path} / ${m.result_count !== undefined ? `${m.result_count} candidates` : "result count pending"}`,
    });
  }
  const cost = m.cost_trace;
  if (cost) {
    let detail = `${formatMoney(cost.total_cost_usd_estimate)} total / llm ${formatMoney(cost.llm_cost_usd)} / tts ${formatMoney(
      cost.tts_cost_usd_estimate,
    )} / ${cost.input_tokens}+${cost.output_tokens} tokens`;
    if (cost.cached_input_tokens > 0) detail += ` / cached ${cost.cached_input_tokens}`;
    out.push({ id: "cost.trace", stage: "Cost trace", status: "ok", detail });
  }
  (m.budget_trace ?? []).slice(0, 5).forEach((b, j) => {
    let detail = `${b.action} ${b.cap_name}`;
    if (b.prevented_cost_usd !== undefined) detail += ` / prevented ${formatMoney(b.prevented_cost_usd)}`;
    else if (b.spent_cost_usd !== undefined) detail += ` / spent ${formatMoney(b.spent_cost_usd)}`;
    if (b.used_count !== undefined && b.max_count !== undefined) detail += ` / used ${b.used_count}/${b.max_count}`;
    detail += ` / ${b.reason}`;
    out.push({
      id: `budget.${b.cap_name}.${j}`,
      stage: "Budget cap",
      status: b.action === "allowed" ? "ok" : "warning",
      detail,
    });
  });
  const game = m.resolved_game;
  if (game) {
    out.push({
      id: "game.resolved",
      stage: "Game context",
      status: game.confidence === "low" ? "warning" : "ok",
      detail: `${game.game_title || "unknown"} / ${game.resolution_source || "none"}`,
    });
  }
  const fresh = m.source_freshness;
  if (fresh) {
    const requested = fresh.requested_patch;
    const sourcePatch = fresh.best_source_patch;
    const patch =
      requested != null && requested !== ""
        ? `patch ${String(requested)}: ${fresh.patch_status != null && fresh.patch_status !== "" ? String(fresh.patch_status) : "unknown"}`
        : sourcePatch != null && sourcePatch !== ""
          ? `source patch ${String(sourcePatch)}`
          : "patch unknown";
    let detail = `priority ${String(fresh.best_priority)}, stale ${String(fresh.best_stale_risk)}, ${patch}`;
    const checked = text(fresh.best_source_verified_at) || text(fresh.best_source_scraped_at);
    if (checked) detail += `, checked ${checked.slice(0, 10)}`;
    out.push({ id: "source.freshness", stage: "Freshness", status: fresh.warning_shown === true ? "warning" : "ok", detail });
  }
  const graph = m.knowledge_graph;
  if (graph) {
    out.push({
      id: "knowledge.graph",
      stage: "Knowledge graph",
      status: graph.status === "stored" || graph.status === "derived" ? "ok" : "warning",
      detail: `${graph.status} / ${graph.entity_count} topics / ${graph.claim_count} claims / ${graph.topic_page_count} pages`,
    });
  }
  const entities = m.entity_resolution;
  if (entities) {
    const unresolved = count(entities.unresolved);
    out.push({
      id: "entity.resolution",
      stage: "Entity resolution",
      status: unresolved > 0 ? "warning" : "ok",
      detail: `${count(entities.resolved)} resolved / ${unresolved} unresolved`,
    });
  }
  return out;
}

/** After each final answer: the turn record, its sources and the rest of the trace. */
export function recordAnswer(answer: string, metadata?: TurnMetadata | null, turnId?: string | null): void {
  const turn = turnId || traceTurnId || `local-${Date.now()}`;
  traceTurnId = turn;
  const cards = sourceCardsOf(metadata);
  setSources(cards);
  const sessionId = turnSession() || links.activeSessionId();
  const attachments = turnAttachments();
  const record: SessionHistoryTurn = {
    turnId: turn,
    sessionId,
    question: traceQuestion,
    answer: hubAnswerText(answer, metadata),
    sources: cards,
    ts: Date.now(),
  };
  if (metadata) record.metadata = metadata;
  if (attachments.length > 0) record.attachments = [...attachments];
  putTurn(record);
  persist(sessionId);

  if (metadata) for (const row of metadataRows(metadata)) addTraceRow(row);
  closeOpenStageRow();
  openStageRow = null;
  addTraceRow({ id: "answer.final", stage: "Answer", status: "ok", detail: answer });
  const total = metadata?.cost_trace ? formatMoney(metadata.cost_trace.total_cost_usd_estimate) : "$?";
  const summary = `${total} · ответ: ${answerPathLabel(metadata?.retrieval_path)}`;
  if (rows().some((r) => r.id === "turn.summary")) updateTraceRow("turn.summary", "ok", summary);
  else addTraceRow({ id: "turn.summary", stage: "Итого", status: "ok", detail: summary }, true);
  copyRowsIntoPreviousTurn();
  try {
    links.markSessionUsed(sessionId);
  } catch {
    // The session list keeps its order.
  }
}

/** A turn stopped before its answer: kept with its question, then the turn state starts over. */
export function recordStoppedTurn(): void {
  const question = traceQuestion || partialTranscript();
  if (question !== "") {
    const id = traceTurnId || `stopped-${Date.now()}`;
    const existing = turns().find((t) => t.turnId === id);
    if (!(existing && existing.status !== "stopped" && existing.answer !== "")) {
      const sessionId = turnSession() || links.activeSessionId();
      const attachments = turnAttachments();
      const record: SessionHistoryTurn = {
        turnId: id,
        sessionId,
        question,
        answer: "",
        sources: [],
        status: "stopped",
        ts: Date.now(),
      };
      if (attachments.length > 0) record.attachments = [...attachments];
      putTurn(record);
      persist(sessionId);
    }
  }
  setTurnSession(null);
  copyRowsIntoPreviousTurn();
  traceQuestion = "";
  traceTurnId = null;
  nextSeq = 0;
  traceStart = 0;
  openStageRow = null;
  setRows([]);
  setSources([]);
  setQuestionText("");
  setPartialTranscript("");
  setResponseText("");
  setAnswerMetadata(null);
}
