// Control frames between this window and the backend: sending, the listener,
// the dispatcher and the answer-audio stream. Each window runs its own copy.
import { getApiBaseUrl } from "../../backend/api";
import { emit, errorText, listen } from "../../native/bridge";
import { dispatchTool, localConfigGet, sendWsControl } from "../../native/commands/backendSocket";
import {
  actionGuardRow,
  activePressId,
  beginTurnView,
  backendTraceEvent,
  cancelInFlight,
  clearTurnErrors,
  currentTurnId,
  deepSearchRow,
  errorRow,
  followBackendTurn,
  lifecycleRow,
  lifecyclePhase,
  logVoiceEvent,
  modelRouteRow,
  questionText,
  recordAnswer,
  setActivePressId,
  setBackendStatusPhase,
  setCancelInFlight,
  setCurrentTurnId,
  setInputLimitNotice,
  setLastError,
  setLastErrorMessage,
  setModelRouteUsed,
  setPartialTranscript,
  setQuestionText,
  setTurnPhase,
  setTurnStartError,
  setWsStatus,
  showAnswer,
  stageRow,
  startTrace,
  turnPhase,
  turnPressId,
  type InputLimitNotice,
  type TurnPhase,
} from "../turn/turn.store";
import { guessLanguage } from "../turn/answerText";
import { isObject, parseTurnMetadata } from "../turn/turnMetadata";
import { CACHED_PHRASE_FORMAT, DEFAULT_TTS_SAMPLE_RATE, type AnswerPlayer } from "./player";
import { StaleTurnGuard } from "./staleGuard";

type Frame = Record<string, unknown>;

export interface PendingAsk {
  request_id: string;
  host: string;
}

export interface ProtocolLinks {
  activeSessionId(): string;
  sendSessionStart(): Promise<void>;
  pendingAskForFrames(sessionId: string): PendingAsk | null;
  askRodeOnTurn(sessionId: string, requestId: string): void;
  scheduleWalletRefresh(reason: string, turnId: string | null, untypedThrottle?: boolean): void;
  voiceAnswerEnabled(): boolean;
  setSessionModelRoute(modelId: string): void;
  sessionHistory(page: SessionHistoryPage): void;
  /** Agent-browser frames; heard in the hub only. */
  browserFrame(frame: Frame): void;
  cancelVoiceTurn: (() => Promise<void> | void) | null;
  /** The window's answer-audio player, created on first use; null when none is available. */
  player(): AnswerPlayer | null;
}

export interface SessionHistoryPage {
  sessionId: string;
  turns: Array<{ turnIndex: number; role: string; content: string; turnId?: string; ts?: number }>;
  hasMore: boolean;
}

let links: ProtocolLinks = {
  activeSessionId: () => "",
  sendSessionStart: () => Promise.resolve(),
  pendingAskForFrames: () => null,
  askRodeOnTurn: () => {},
  scheduleWalletRefresh: () => {},
  voiceAnswerEnabled: () => true,
  setSessionModelRoute: () => {},
  sessionHistory: () => {},
  browserFrame: () => {},
  cancelVoiceTurn: null,
  player: () => null,
};

export function linkProtocol(next: Partial<ProtocolLinks>): void {
  links = { ...links, ...next };
}

// --- member readers: a member of the wrong type counts as absent ----------

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const or = (v: string | null, fallback: string): string => v ?? fallback;

const TURN_PHASES: readonly TurnPhase[] = [
  "idle",
  "starting",
  "listening",
  "stopping",
  "transcribing_local",
  "sending_query",
  "routing",
  "processing",
  "speaking",
  "error",
];
const BACKEND_TURN_PHASES = ["idle", "listening", "routing", "processing", "speaking"] as const;
const STATUS_PHASES = ["stt", "router", "cache", "memory", "rag", "deep", "generating", "tts"];
const LIFECYCLE_PHASES = ["listening", "transcribing", "searching", "generating"];
const CACHED_LANGS = ["ru", "en"];

// --- window state --------------------------------------------------------

let guardRef = new StaleTurnGuard();
let ackCallback: (() => void) | null = null;
let watchdog: ReturnType<typeof setTimeout> | null = null;
let primed = false;
let primeGeneration = 0;
let listenerStarted = false;
let playAudio = true;
let lastStatus: string | null = null;
let connectionsLost = 0;
let idleDeferred = false;
let ttsStreamId = 0;
let backstop: ReturnType<typeof setTimeout> | null = null;
let backstopDeadline = 0;
let unlocked = false;
let unlockListenersAttached = false;
let ttsStopListener = false;
let chunkDropLogged = false;
const notCachedReported = new Set<string>();

/** The last error came with a mirrored "error" phase. */
let mirroredError = false;

/** For tests: a fresh window. */
export function resetProtocolState(): void {
  guardRef = new StaleTurnGuard();
  ackCallback = null;
  clearAnswerWatchdog();
  clearBackstop();
  primed = false;
  primeGeneration = 0;
  listenerStarted = false;
  playAudio = true;
  lastStatus = null;
  connectionsLost = 0;
  idleDeferred = false;
  mirroredError = false;
  ttsStreamId = 0;
  unlocked = false;
  unlockListenersAttached = false;
  ttsStopListener = false;
  chunkDropLogged = false;
  notCachedReported.clear();
}

export function isIdleDeferred(): boolean {
  return idleDeferred;
}

function debugLine(line: string): void {
  try {
    if (globalThis.localStorage?.getItem("kavo.debug_voice") === "1") console.debug(`[voice-debug ${Date.now()}] ${line}`);
  } catch {
    // Storage unavailable: no fine logs.
  }
}

function log(event: string): void {
  logVoiceEvent(event);
  debugLine(event);
}

function player(): AnswerPlayer | null {
  try {
    return links.player();
  } catch {
    return null;
  }
}

function playerIsPlaying(): boolean {
  return player()?.isPlaying() ?? false;
}

function stopPlayer(): void {
  try {
    player()?.stop();
  } catch {
    // Nothing plays then.
  }
}

function mirrorPhase(phase: TurnPhase, reason: string): void {
  emit("kavo://local-turn-phase", { phase, reason, ts: Date.now() }).catch(() => {});
}

// --- sending -------------------------------------------------------------

const ASK_CARRIERS = ["turn.commit", "user.query.text", "user.query.local"];

/** Sends one frame; rejects with the native error text. */
export async function sendControl(frame: Frame): Promise<void> {
  const sessionId = links.activeSessionId();
  let out = frame;
  let rode: PendingAsk | null = null;
  if (ASK_CARRIERS.includes(String(frame.type)) && frame.pending_browser_ask === undefined) {
    const ask = links.pendingAskForFrames(sessionId);
    if (ask) {
      out = { ...frame, pending_browser_ask: { request_id: ask.request_id, host: ask.host } };
      rode = ask;
    }
  }
  await sendWsControl(JSON.stringify(out));
  if (rode) links.askRodeOnTurn(sessionId, rode.request_id);
}

/** Sends without waiting and never fails; feedback for another turn is dropped. */
export function sendWs(frame: Frame): void {
  if (frame.type === "feedback" || frame.type === "deep_request") {
    const current = currentTurnId();
    if (current !== null && current !== frame.turn_id) {
      console.debug(`[ws] ignored_stale_action clicked_turn_id=${String(frame.turn_id)} current_turn_id=${current}`);
      return;
    }
  }
  sendControl(frame).catch((e) => console.warn("[ws] sendWs failed (non-fatal):", e));
}

// --- stale-turn guard ----------------------------------------------------

export function markTurnCancelled(pressId: string | null): void {
  const turnId = currentTurnId();
  guardRef.cancel(turnId, pressId);
  setCurrentTurnId(null);
  log(`cancel marked press_id=${pressId ?? "none"} turn_id=${turnId ?? "none"}`);
}

export function isTurnCancelled(turnId: string | null, pressId: string | null): boolean {
  return guardRef.isCancelled(turnId, pressId);
}

// --- acknowledgement and watchdog ----------------------------------------

export function onNextBackendAck(callback: () => void): void {
  ackCallback = callback;
}

function runAck(): void {
  const cb = ackCallback;
  ackCallback = null;
  try {
    cb?.();
  } catch {
    // The waiting side only loses its timeout stop.
  }
}

export const ANSWER_WATCHDOG_MS = 4000;

export function clearAnswerWatchdog(): void {
  if (watchdog !== null) clearTimeout(watchdog);
  watchdog = null;
}

function armAnswerWatchdog(): void {
  clearAnswerWatchdog();
  watchdog = setTimeout(() => {
    watchdog = null;
    const phase = turnPhase();
    const playing = playerIsPlaying();
    if (phase !== "idle" && phase !== "error" && phase !== "speaking" && !playing) {
      setTurnPhase("idle");
      setActivePressId(null);
      setTurnStartError(null);
      log("turn idle watchdog fired (answer.text without turn.phase=idle)");
    } else if (phase === "speaking" || playing) {
      log(`turn idle watchdog skipped: audio in progress (phase=${phase} isPlaying=${playing})`);
    }
  }, ANSWER_WATCHDOG_MS);
}

// --- ws prime ------------------------------------------------------------

export async function primeWsSession(generation: number = primeGeneration): Promise<void> {
  if (generation !== primeGeneration || primed) return;
  primed = true;
  log("ws prime: proactive session.start after wireSession");
  await links.sendSessionStart();
}

export function resetWsSessionPrime(): void {
  primed = false;
  primeGeneration += 1;
}

export function currentWsPrimeGeneration(): number {
  return primeGeneration;
}

// --- start-up settings patch ---------------------------------------------

export function normaliseSettingsPatch(config: unknown): Record<string, unknown> {
  const c = isObject(config) ? config : {};
  return {
    auto_escalation_enabled: c.auto_escalation_enabled === true,
    budget_caps_enabled: c.budget_caps_enabled !== false,
    max_deep_research_per_session: num(c.max_deep_research_per_session) ?? 2,
    max_estimated_turn_cost_usd: num(c.max_estimated_turn_cost_usd) ?? 0.02,
    max_tts_chars_per_turn: num(c.max_tts_chars_per_turn) ?? 800,
  };
}

export async function sendStartupSettingsPatch(): Promise<void> {
  try {
    const patch = normaliseSettingsPatch(await localConfigGet());
    await sendWsControl(JSON.stringify({ type: "settings_patch", patch }));
  } catch {
    // The backend keeps its defaults.
  }
}

// --- the listener --------------------------------------------------------

export interface ListenerOptions {
  playAudio?: boolean;
}

export async function startWsListener(options: ListenerOptions = {}): Promise<void> {
  if (listenerStarted) return;
  listenerStarted = true;
  playAudio = options.playAudio !== false;
  await listen("kavo://ws-control", (e) => {
    if (typeof e.payload !== "string") return;
    let frame: unknown;
    try {
      frame = JSON.parse(e.payload);
    } catch {
      return;
    }
    setWsStatus("connected");
    handleControl(frame);
  });
  log(`ws-listener started playAudio=${playAudio} voiceAnswer=${links.voiceAnswerEnabled()}`);
  if (playAudio) await listen("kavo://tts-chunk", (e) => onTtsChunk(e.payload));
  await listen("kavo://partial-transcript", (e) => {
    const t = isObject(e.payload) ? text(e.payload.text) : null;
    setPartialTranscript(t ?? "");
  });
  await listen("kavo://local-turn-phase", (e) => onLocalTurnPhase(e.payload));
  await listen("kavo://ws-status", (e) => onWsStatus(e.payload));
}

/** The reasons of the phases the hub mirrors when a new turn begins. */
const TURN_START_REASONS = ["hotkey.ready", "startVoiceTurn", "barge-in.reset"];

function onLocalTurnPhase(payload: unknown): void {
  if (!isObject(payload)) return;
  const phase = payload.phase;
  if (typeof phase !== "string" || !TURN_PHASES.includes(phase as TurnPhase)) return;
  const old = turnPhase();
  const reason = text(payload.reason) ?? "n/a";
  // The hub's new turn: the overlay shows only what belongs to it too.
  if (!playAudio && TURN_START_REASONS.includes(reason)) beginTurnView();
  if (phase === old) return;
  if (playAudio && phase === "idle" && playerIsPlaying()) {
    log(`local-turn-phase echo idle IGNORED: own audio still playing (${reason})`);
    return;
  }
  setTurnPhase(phase as TurnPhase);
  log(`local-turn-phase echo ${old}->${phase} (${reason})`);
  // A failed turn comes with its text, so that this window shows the error too.
  if (phase === "error") {
    setLastError(text(payload.message) ?? reason);
    mirroredError = true;
  } else if (mirroredError) {
    mirroredError = false;
    setLastError(null);
  }
}

function onWsStatus(payload: unknown): void {
  if (payload !== "connected" && payload !== "disconnected" && payload !== "connecting") return;
  const previous = lastStatus;
  lastStatus = payload;
  setWsStatus(payload);
  if (payload === "connected") {
    void links.sendSessionStart();
    if (previous !== "connected") links.scheduleWalletRefresh("ws.connected", null, false);
  } else if (payload === "disconnected") {
    connectionsLost += 1;
    setLastError("ws_disconnected");
  }
}

/** How many times the native side reported the backend connection lost since the page loaded. */
export function connectionsLostCount(): number {
  return connectionsLost;
}

// --- the dispatcher ------------------------------------------------------

/** Reacts to one parsed frame from the backend; never throws. */
export function handleControl(frame: unknown): void {
  if (!isObject(frame) || typeof frame.type !== "string") return;
  try {
    dispatch(frame.type, frame);
  } catch (e) {
    console.warn("[ws] control frame reaction failed:", e);
  }
}

function guardedBy(frame: Frame): { turnId: string | null; pressId: string | null; stale: boolean } {
  const turnId = text(frame.turn_id);
  const pressId = text(frame.press_id);
  return { turnId, pressId, stale: isTurnCancelled(turnId, pressId) };
}

function dispatch(type: string, f: Frame): void {
  switch (type) {
    case "user.query": {
      const q = or(text(f.text), "");
      setQuestionText(q);
      startTrace(q);
      return;
    }
    case "stt.partial":
      setPartialTranscript(or(text(f.text), ""));
      return;
    case "session.history":
      links.sessionHistory(readHistoryPage(f));
      return;
    case "status": {
      const phase = text(f.phase);
      const valid = phase !== null && STATUS_PHASES.includes(phase) ? phase : null;
      const g = guardedBy(f);
      if (g.stale) {
        log(`status dropped: cancelled phase=${valid ?? "?"} turn_id=${g.turnId ?? "?"}`);
        return;
      }
      if (valid !== null) {
        setBackendStatusPhase(valid);
        stageRow(valid);
      }
      return;
    }
    case "response_text":
      return onResponseText(f);
    case "trace.event": {
      if (
        text(f.trace_id) === null ||
        text(f.stage) === null ||
        text(f.status) === null ||
        text(f.label) === null ||
        num(f.ts) === null
      )
        return;
      const turnId = text(f.turn_id);
      if (isTurnCancelled(turnId, null)) {
        log(`trace.event dropped: cancelled turn_id=${turnId}`);
        return;
      }
      backendTraceEvent(f);
      log(`trace.${f.stage as string}.${f.status as string}`);
      return;
    }
    case "answer.text":
      return onAnswerText(f);
    case "tts.start":
      return onTtsStart(f);
    case "tts.done":
      return onTtsDone();
    case "play_cached": {
      const lang = text(f.lang);
      void playCached(
        or(text(f.agent_id), "kavo"),
        or(text(f.slug), "heard_checking"),
        lang !== null && CACHED_LANGS.includes(lang) ? lang : "en",
      );
      return;
    }
    case "browser.open_request":
    case "browser.ask_resolve":
      if (playAudio) links.browserFrame(f);
      return;
    case "tool.dispatch":
      // Run once, by the hub: both windows hear every frame.
      if (playAudio) void runTool(f);
      return;
    case "turn.phase":
      return onTurnPhase(f);
    case "error": {
      const code = or(text(f.code), "unknown_error");
      const message = or(text(f.message), code);
      setLastError(code);
      setLastErrorMessage(message);
      errorRow(code, message);
      log(`backend error code=${code}`);
      if (code === "turn_no_speech") setTurnPhase("idle");
      return;
    }
    case "deep_cta_show": {
      const g = guardedBy(f);
      if (g.stale) {
        log(`deep_cta_show dropped: cancelled turn_id=${g.turnId ?? "?"} press_id=${g.pressId ?? "?"}`);
        return;
      }
      deepSearchRow(text(f.reason), g.turnId);
      return;
    }
    case "model.route.used": {
      const g = guardedBy(f);
      if (g.stale || cancelInFlight()) {
        log(`model.route.used dropped: cancelled turn_id=${g.turnId ?? "?"} press_id=${g.pressId ?? "?"}`);
        return;
      }
      if (!isObject(f.payload)) return;
      setModelRouteUsed(f.payload);
      const modelId = text(f.payload.model_id);
      if (modelId) links.setSessionModelRoute(modelId);
      modelRouteRow(f.payload);
      return;
    }
    case "turn.lifecycle":
      return onLifecycle(f);
    case "turn.cancelled":
      return onTurnCancelled(f);
    case "action_ignored_stale": {
      const turnId = or(text(f.turn_id), "unknown");
      const reason = or(text(f.reason), "");
      console.debug(`[ws] action_ignored_stale from backend: turn_id=${turnId} reason=${reason}`);
      actionGuardRow(`turn_id=${turnId} ${reason}`);
      log(`action_ignored_stale turn_id=${turnId}`);
      return;
    }
    case "input.limit_exceeded": {
      const kind = text(f.limit_kind);
      if (kind !== "text_chars" && kind !== "audio_seconds") return;
      const limit = num(f.limit) ?? 0;
      const notice: InputLimitNotice = { limit_kind: kind, limit };
      const actual = num(f.actual);
      if (actual !== null) notice.actual = actual;
      const truncated = text(f.truncated_text);
      if (truncated !== null) notice.truncated_text = truncated;
      setInputLimitNotice(notice);
      log(`input.limit_exceeded kind=${kind} limit=${limit}`);
      return;
    }
    default:
      // stt.final, settings_apply and unknown types change nothing.
      return;
  }
}

function readHistoryPage(f: Frame): SessionHistoryPage {
  const turns: SessionHistoryPage["turns"] = [];
  if (Array.isArray(f.turns)) {
    for (const t of f.turns) {
      if (!isObject(t)) continue;
      const turnIndex = num(t.turn_index);
      const role = text(t.role);
      const content = text(t.content);
      if (turnIndex === null || role === null || content === null) continue;
      const turn: SessionHistoryPage["turns"][number] = { turnIndex, role, content };
      const turnId = text(t.turn_id);
      if (turnId !== null) turn.turnId = turnId;
      const ts = num(t.ts);
      if (ts !== null) turn.ts = ts;
      turns.push(turn);
    }
  }
  return { sessionId: or(text(f.session_id), ""), turns, hasMore: f.has_more === true };
}

function onResponseText(f: Frame): void {
  const answer = text(f.text);
  if (!answer) return;
  const g = guardedBy(f);
  if (g.stale) {
    log(`response_text dropped: cancelled turn_id=${g.turnId ?? "?"} press_id=${g.pressId ?? "?"}`);
    return;
  }
  const current = currentTurnId();
  if (g.turnId !== null && current !== null && g.turnId !== current) {
    console.debug(`[ws] response_text ignored — late turn_id=${g.turnId} current=${current}`);
    log(`response_text ignored (stale turn_id=${g.turnId})`);
    return;
  }
  const metadata = parseTurnMetadata(f.metadata) ?? null;
  stopPlayer();
  showAnswer(answer, metadata, g.turnId);
  setCurrentTurnId(g.turnId);
  clearTurnErrors();
  recordAnswer(answer, metadata, g.turnId);
  log("response_text received");
  links.scheduleWalletRefresh("response_text.final", g.turnId);
  runAck();
}

const CJK = /[\u3040-\u30ff\u4e00-\u9fff\uac00-\ud7af]/;

function onAnswerText(f: Frame): void {
  const answer = text(f.text);
  if (!answer || f.final !== true) return;
  const g = guardedBy(f);
  if (g.stale) {
    log(`answer.text dropped: cancelled press_id=${g.pressId ?? "?"} turn_id=${g.turnId ?? "?"}`);
    return;
  }
  if (guessLanguage(questionText()) === "en" && CJK.test(answer)) {
    console.warn("[ws] Language mismatch: English query but CJK response detected");
  }
  stopPlayer();
  showAnswer(answer, null, null);
  clearTurnErrors();
  recordAnswer(answer, null, null);
  log("answer.text received");
  links.scheduleWalletRefresh("answer.text.final", null);
  runAck();
  armAnswerWatchdog();
}

/**
 * The press a backend frame must name to act on the turn in progress: the one held, else
 * the latest hotkey turn's while it is not cancelled.
 */
function currentPress(): string | null {
  const active = activePressId();
  if (active !== null) return active;
  const latest = turnPressId();
  return latest !== null && !isTurnCancelled(null, latest) ? latest : null;
}

/**
 * A phase of a cancelled press, of another press than the current one, a listening phase
 * when no key is held, or an idle that does not name the held press.
 */
function phaseIsStale(phase: TurnPhase, pressId: string | null): boolean {
  const active = activePressId();
  if (pressId === null) return phase === "idle" && active !== null;
  if (isTurnCancelled(null, pressId) && pressId !== active) return true;
  const current = currentPress();
  if (current !== null && pressId !== current) return true;
  return phase === "listening" && active === null;
}

/** An acknowledgement ends the turn unless a newer press than the cancelled one is in progress. */
function ackIsStale(pressId: string | null): boolean {
  const current = currentPress();
  if (current === null || pressId === current) return false;
  // A cancel of the current press itself, whether or not the backend names it.
  return !(cancelInFlight() && isTurnCancelled(null, current));
}

function onTurnPhase(f: Frame): void {
  const raw = text(f.phase);
  const phase: TurnPhase = (BACKEND_TURN_PHASES as readonly string[]).includes(raw ?? "") ? (raw as TurnPhase) : "idle";
  const pressId = text(f.press_id);
  const active = activePressId();
  if (phaseIsStale(phase, pressId)) {
    log(`stale turn.phase ignored: ${phase} for ${pressId ?? "none"} (active=${active ?? "none"})`);
    return;
  }
  // Only a spoken answer holds the idle back; a muted one plays nothing.
  if (phase === "idle" && turnPhase() === "speaking" && playerIsPlaying() && !cancelInFlight()) {
    idleDeferred = true;
    clearAnswerWatchdog();
    clearTurnErrors();
    runAck();
    log(`backend turn.phase=idle DEFERRED (isPlaying=true sid=${ttsStreamId})`);
    if (playAudio) mirrorPhase("speaking", "deferred-idle-overlay-echo");
    return;
  }
  idleDeferred = false;
  setTurnPhase(phase);
  log(`backend turn.phase=${phase}`);
  if (phase === "idle") clearAnswerWatchdog();
  if (phase !== "listening") clearTurnErrors();
  runAck();
}

function onLifecycle(f: Frame): void {
  const turnId = text(f.turn_id);
  const phase = text(f.phase);
  if (turnId !== null && phase === "completed") {
    log(`turn.lifecycle turn_id=${turnId} phase=completed`);
    links.scheduleWalletRefresh("turn.lifecycle.completed", turnId);
    runAck();
    return;
  }
  if (turnId !== null && phase !== null && LIFECYCLE_PHASES.includes(phase)) {
    if (turnId !== currentTurnId()) idleDeferred = false;
    followBackendTurn(turnId, phase);
    lifecycleRow(phase, turnId);
    log(`turn.lifecycle turn_id=${turnId} phase=${phase}`);
  }
  runAck();
}

function onTurnCancelled(f: Frame): void {
  const turnId = text(f.turn_id);
  const pressId = text(f.press_id);
  log(`turn.cancelled ack turn_id=${turnId ?? "?"} press_id=${pressId ?? "?"}`);
  const active = activePressId();
  const inFlight = cancelInFlight();
  const stale = ackIsStale(pressId);
  log(`turn.cancelled stale=${stale} ackPress=${pressId ?? "?"} activePress=${active ?? "none"} cancelInFlight=${inFlight}`);
  setCancelInFlight(false);
  clearAnswerWatchdog();
  setTurnStartError(null);
  if (stale) return;
  idleDeferred = false;
  setTurnPhase("idle");
  setCurrentTurnId(null);
  setActivePressId(null);
}

async function runTool(f: Frame): Promise<void> {
  const action = or(text(f.action), "");
  const params = isObject(f.params) ? f.params : {};
  const requestId = text(f.request_id) ?? globalThis.crypto.randomUUID();
  const started = Date.now();
  let ok = false;
  let error: string | undefined;
  try {
    ok = await dispatchTool(action, params, requestId);
    if (!ok) error = `dispatch_tool returned false for action=${action}`;
  } catch (e) {
    ok = false;
    error = errorText(e);
  }
  console.info(`[tool.dispatch] action=${action} ok=${ok} latency_ms=${Math.round(Date.now() - started)}`);
  const ack: Frame = { type: "tool_ack", request_id: requestId, ok };
  if (error !== undefined) ack.error = error;
  ack.ts = Date.now();
  await sendControl(ack).catch(() => {});
}

// --- answer audio --------------------------------------------------------

export function initAudioContext(): void {
  if (typeof globalThis.AudioContext === "undefined") return;
  const p = player();
  if (!p) return;
  let started: Promise<void>;
  try {
    started = p.init();
  } catch (e) {
    started = Promise.reject(e);
  }
  started.then(
    () => log("universal-player init called"),
    (e) => log(`universal-player init failed: ${errorText(e)}`),
  );
}

export function attachAudioUnlockListeners(): void {
  if (unlocked || unlockListenersAttached || typeof window === "undefined") return;
  unlockListenersAttached = true;
  const onGesture = (): void => {
    if (unlocked) return;
    unlocked = true;
    const p = player();
    if (!p) return;
    p.unlock().then(
      () => log("universal-player unlocked by DOM gesture"),
      (e) => log(`universal-player unlock failed: ${errorText(e)}`),
    );
  };
  for (const type of ["pointerdown", "keydown", "click"]) {
    window.addEventListener(type, onGesture, { once: true, capture: true, passive: true });
  }
  log("audio-unlock listeners attached (pointerdown/keydown/click)");
}

export function stopAudioPlayback(): void {
  stopPlayer();
}

function clearBackstop(): void {
  if (backstop !== null) clearTimeout(backstop);
  backstop = null;
}

function onTtsStart(f: Frame): void {
  const rate = num(f.sample_rate);
  const sampleRate = rate !== null && rate > 0 ? rate : DEFAULT_TTS_SAMPLE_RATE;
  const p = player();
  if (p) ttsStreamId = p.beginStream({ codec: "pcm16", sampleRate, channels: 1 });
  const enabled = links.voiceAnswerEnabled();
  if (enabled) setTurnPhase("speaking");
  idleDeferred = false;
  clearAnswerWatchdog();
  log(`tts.start sample_rate=${sampleRate} sid=${ttsStreamId} phase-set-speaking=${enabled}`);
}

function dropChunk(reason: string): void {
  if (chunkDropLogged) return;
  chunkDropLogged = true;
  log(`tts-chunk dropped: ${reason}`);
}

function onTtsChunk(payload: unknown): void {
  if (!links.voiceAnswerEnabled()) return dropChunk("voiceAnswerEnabled=false");
  if (cancelInFlight()) return dropChunk("cancelInFlight");
  const turnId = currentTurnId();
  const pressId = activePressId();
  if ((turnId !== null || pressId !== null) && isTurnCancelled(turnId, pressId)) return dropChunk("turn cancelled");
  if (typeof payload !== "string") return;
  const bytes = decodeBase64(payload);
  if (!bytes) return;
  player()?.pushPcm(bytes, ttsStreamId);
}

export function decodeBase64(payload: string): Uint8Array | null {
  try {
    const bin = atob(payload);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

function nextPhaseAfterPlayback(): TurnPhase {
  if (idleDeferred) {
    idleDeferred = false;
    return "idle";
  }
  return LIFECYCLE_PHASES.includes(lifecyclePhase()) ? "processing" : "idle";
}

export const BACKSTOP_FIRST_MS = 10000;
export const BACKSTOP_RETRY_MS = 5000;
export const BACKSTOP_DEADLINE_MS = 125000;

function onTtsDone(): void {
  const p = player();
  const sid = p?.currentStreamId() ?? 0;
  clearBackstop();
  if (!p) return;
  if (cancelInFlight()) {
    p.endStream();
    log(`tts.done skipped: cancelInFlight (sid=${sid})`);
    return;
  }
  if (playAudio) {
    p.onPlaybackComplete = () => {
      if (p.currentStreamId() !== sid) return;
      p.onPlaybackComplete = null;
      clearBackstop();
      if (turnPhase() !== "speaking") return;
      const next = nextPhaseAfterPlayback();
      setTurnPhase(next);
      log(`tts.done playback-complete: ring drained, speaking→${next}`);
      mirrorPhase(next, "playback-complete-overlay-echo");
    };
  }
  p.endStream();
  log("tts.done endStream");
  if (!playAudio) return;
  backstopDeadline = Date.now() + BACKSTOP_DEADLINE_MS;
  const fire = (): void => {
    backstop = null;
    if (p.currentStreamId() !== sid) return;
    const playing = p.isPlaying();
    if (playing && Date.now() < backstopDeadline) {
      log(`tts.done backstop: isPlaying=true, reschedule ${BACKSTOP_RETRY_MS}ms (sid=${sid})`);
      backstop = setTimeout(fire, BACKSTOP_RETRY_MS);
      return;
    }
    p.onPlaybackComplete = null;
    if (turnPhase() !== "speaking") return;
    const next = nextPhaseAfterPlayback();
    setTurnPhase(next);
    const reason = playing ? "deadline" : "no-active-playback";
    log(`tts.done backstop fired: ${reason} → ${next} (sid=${sid})`);
    mirrorPhase(next, `backstop-overlay-echo-${reason}`);
  };
  backstop = setTimeout(fire, BACKSTOP_FIRST_MS);
  log(`tts.done backstop armed ${BACKSTOP_FIRST_MS}ms (sid=${sid})`);
}

export function buildCachedPhraseUrl(agentId: string, slug: string, lang: string): string {
  return `${getApiBaseUrl()}/v1/tts-cache/${agentId}/${lang}/${slug}`;
}

async function playCached(agentId: string, slug: string, lang: string): Promise<void> {
  const url = buildCachedPhraseUrl(agentId, slug, lang);
  try {
    const res = await fetch(url);
    if (res.status === 404) {
      if (!notCachedReported.has(url)) {
        notCachedReported.add(url);
        console.debug(`[play_cached] not cached (warm via tts-cache:generate): ${url}`);
      }
      return;
    }
    if (!res.ok) {
      console.warn(`[play_cached] fetch failed: ${res.status} ${url}`);
      return;
    }
    const bytes = new Uint8Array(await res.arrayBuffer());
    player()?.playOneShot(bytes, CACHED_PHRASE_FORMAT);
  } catch (e) {
    console.warn("[play_cached] error:", e);
  }
}

export function startTtsStopListener(): void {
  if (ttsStopListener) return;
  ttsStopListener = true;
  void listen("kavo://tts-stop", () => {
    if (turnPhase() === "idle" && !cancelInFlight()) {
      log("kavo://tts-stop recv — idle, no turn in flight, skipping cancel");
      return;
    }
    log(`kavo://tts-stop recv — full cancel (phase=${turnPhase()})`);
    const cancel = links.cancelVoiceTurn;
    if (!cancel) {
      log("kavo://tts-stop — cancelVoiceTurn import failed, fallback stopAudioPlayback");
      stopAudioPlayback();
      return;
    }
    Promise.resolve(cancel()).catch(() => stopAudioPlayback());
  }).catch(() => {});
}
