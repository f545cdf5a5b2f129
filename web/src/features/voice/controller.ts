// One push-to-talk turn from the page's side: hotkey events in, capture
// commands and turn frames out, and the turn phase mirrored to the other window.
import { translate } from "../../i18n/translate";
import { createSignal } from "solid-js";
import { emit, errorText, hasNativeShell, listen, type Unlisten } from "../../native/bridge";
import {
  cancelLocalStt,
  commitLocalStt,
  hotkeyApplyBindings,
  resetLocalSttCancel,
  snapshotPreRollOnPress,
  startMic,
  startPreRoll,
  stopMic,
  type HotkeyBindings,
} from "../../native/commands/voiceCapture";
import { selectedInputDeviceId } from "../audio/audioDevices.store";
import type { BehaviorMode, SttMode } from "../sessions/sessionRecord";
import {
  activePressId,
  beginTurnView,
  cancelInFlight,
  clearTurnErrors,
  logVoiceEvent,
  recordStoppedTurn,
  setActivePressId,
  setCancelInFlight,
  setLastError,
  setLastErrorMessage,
  setTurnAttachments,
  setTurnPhase,
  setTurnPressId,
  setTurnSessionId,
  setTurnStartError,
  setVoiceGuardMessage,
  turnPhase,
  turnPressId,
  turnStartError,
  type TurnPhase,
} from "../turn/turn.store";
import {
  connectionsLostCount,
  initAudioContext,
  markTurnCancelled,
  onNextBackendAck,
  sendControl,
  stopAudioPlayback,
  type PendingAsk,
} from "./protocol";

export type LocalModelState = "idle" | "loading" | "ready" | "failed";
export type DictationState = "idle" | "recording" | "processing" | "error";

export const [runtimeBehaviorMode, setBehaviorModeSignal] = createSignal<BehaviorMode>("Hotkey");
export const [runtimeSttMode, setRuntimeSttMode] = createSignal<SttMode>("Cloud");
export const [localModelState, setLocalModelState] = createSignal<LocalModelState>("idle");
export const [sttLanguage, setSttLanguage] = createSignal("auto");
export const [dictationState, setDictationState] = createSignal<DictationState>("idle");

export interface ScreenshotContext {
  attachment: unknown;
  width?: number;
  height?: number;
  /** The context entry for `turn.context`. */
  context(sessionId: string, pressId: string | null): Record<string, unknown>;
}

export interface ControllerLinks {
  activeSessionId(): string;
  sendSessionStart(): Promise<void>;
  setSessionBehaviorMode(mode: BehaviorMode): void;
  /** May switch to a running game's session at the start of a voice turn. */
  activeGameSwitch(): void;
  pendingAskForFrames(sessionId: string): PendingAsk | null;
  askRodeOnTurn(sessionId: string, requestId: string): void;
  captureScreenshot: (() => Promise<ScreenshotContext>) | null;
  addAttachmentRows(attachments: unknown[]): void;
  hotkeyBindings(): HotkeyBindings | null;
  /** The combination text of a key event, or null. */
  comboFromKeyEvent: ((e: KeyboardEvent) => string | null) | null;
}

let links: ControllerLinks = {
  activeSessionId: () => "",
  sendSessionStart: () => Promise.resolve(),
  setSessionBehaviorMode: () => {},
  activeGameSwitch: () => {},
  pendingAskForFrames: () => null,
  askRodeOnTurn: () => {},
  captureScreenshot: null,
  addAttachmentRows: () => {},
  hotkeyBindings: () => null,
  comboFromKeyEvent: null,
};

export function linkController(next: Partial<ControllerLinks>): void {
  links = { ...links, ...next };
}

const t = translate;

export const GUARD_MS = 3000;
export const HANDSHAKE_SAFETY_MS = 10000;
export const FAILED_START_RELEASE_MS = 1500;
export const CANCEL_SAFETY_MS = 3000;
export const STOP_MIC_NOTICE_MS = 1000;
export const LOCAL_ACK_MS = 15000;
export const SHORT_TAP_MS = 250;

// --- window state --------------------------------------------------------

let inFlightLocalPressId: string | null = null;
let lastPressTs = 0;
/** The connection losses counted when the active press began. */
let lossesAtPress = 0;
let handshake: { pressId: string; releaseTs: number; timer: ReturnType<typeof setTimeout> } | null = null;
let guardTimer: ReturnType<typeof setTimeout> | null = null;
let cancelSafety: ReturnType<typeof setTimeout> | null = null;
/** Presses ignored as duplicates (another press was active): their releases are ignored too. */
const ignoredPresses = new Set<string>();
/** The voice message box holds a microphone error (until the next turn starts). */
let micErrorShown = false;

export function resetControllerState(): void {
  inFlightLocalPressId = null;
  setTurnPressId(null);
  lastPressTs = 0;
  lossesAtPress = 0;
  dropHandshake();
  if (guardTimer) clearTimeout(guardTimer);
  guardTimer = null;
  if (cancelSafety) clearTimeout(cancelSafety);
  cancelSafety = null;
  ignoredPresses.clear();
  micErrorShown = false;
  setBehaviorModeSignal("Hotkey");
  setRuntimeSttMode("Cloud");
  setLocalModelState("idle");
  setSttLanguage("auto");
  setDictationState("idle");
}

function log(event: string): void {
  logVoiceEvent(event);
  try {
    if (globalThis.localStorage?.getItem("kavo.debug_voice") === "1") console.debug(`[voice-debug-rt ${Date.now()}] ${event}`);
  } catch {
    // No fine logs then.
  }
}

function mirror(phase: TurnPhase, reason: string, message?: string): void {
  const payload = message === undefined ? { phase, reason, ts: Date.now() } : { phase, reason, ts: Date.now(), message };
  emit("kavo://local-turn-phase", payload).catch(() => {});
}

/**
 * A turn that failed for want of its microphone: the hub shows the text in its voice
 * message box and the overlay the mirrored error, both until the next turn starts.
 */
function failTurn(pressId: string, message: string, reason: string): void {
  setLastError(message);
  setTurnPhase("error");
  setTurnStartError(message);
  setVoiceGuardMessage(message);
  micErrorShown = true;
  if (handshake?.pressId === pressId) dropHandshake();
  mirror("error", reason, message);
  quietly(sendCancel(null));
  quietly(stopMic());
}

/** Takes down a microphone error the hub still shows. */
function clearMicError(): void {
  if (!micErrorShown) return;
  micErrorShown = false;
  setVoiceGuardMessage(null);
}

function sendCancel(pressId: string | null): Promise<void> {
  return sendControl(pressId !== null ? { type: "turn.cancel", press_id: pressId } : { type: "turn.cancel" });
}

const quietly = (p: Promise<unknown>): void => {
  p.catch(() => {});
};

function dropHandshake(): void {
  if (handshake) clearTimeout(handshake.timer);
  handshake = null;
}

/** True (and the press refused) when local speech is chosen but its model is not ready. */
function localGuardRefuses(what: string): boolean {
  if (runtimeSttMode() !== "Local" || localModelState() === "ready") return false;
  const state = localModelState();
  const message = t(state === "loading" ? "state.voice.guard.local_loading" : "state.voice.guard.local_not_ready");
  setVoiceGuardMessage(message);
  setLastError(message);
  log(`${what} blocked: local-not-ready (${state})`);
  if (guardTimer) clearTimeout(guardTimer);
  guardTimer = setTimeout(() => {
    guardTimer = null;
    setVoiceGuardMessage(null);
    setLastError(null);
  }, GUARD_MS);
  return true;
}

async function startMicWithRecovery(recover: boolean): Promise<void> {
  try {
    await startMic(selectedInputDeviceId());
  } catch (e) {
    const m = errorText(e);
    if (!recover || !(m.includes("already running") || m.includes("AlreadyRunning"))) throw e;
    log("start_mic AlreadyRunning - recovering");
    await stopMic().catch(() => {});
    await startMic(selectedInputDeviceId());
  }
}

// --- hotkey events -------------------------------------------------------

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const field = (payload: unknown, key: string): unknown =>
  typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>)[key] : undefined;

export function onHotkeyPressed(payload: unknown): void {
  const pressId = text(field(payload, "press_id"));
  if (pressId === null) return;
  const ts = num(field(payload, "ts"));
  lastPressTs = ts !== null && ts !== 0 ? ts : Date.now();
  log(`hotkey-pressed recv press_id=${pressId} active=${activePressId() ?? "none"} phase=${turnPhase()}`);
  if (activePressId() !== null) {
    if (pressId !== activePressId()) ignoredPresses.add(pressId);
    log(`hotkey keydown duplicate ${pressId}`);
    return;
  }
  const dictation = dictationState();
  if (dictation === "recording" || dictation === "processing") {
    log(`hotkey keydown ignored: mic dictation active (${dictation})`);
    return;
  }
  const phase = turnPhase();
  if (phase === "speaking" || phase === "processing" || phase === "routing") {
    // The answered press's key is up by now: its id is still the turn's.
    const cancelled = activePressId() ?? inFlightLocalPressId ?? turnPressId();
    log(`barge-in: phase=${phase} press=${cancelled ?? "none"} → cancel+restart`);
    markTurnCancelled(cancelled);
    stopAudioPlayback();
    dropHandshake();
    sendCancel(cancelled).then(
      () => log("barge-in turn.cancel sent"),
      () => log("barge-in turn.cancel send failed"),
    );
    setCancelInFlight(false);
    setTurnPhase("idle");
    setActivePressId(null);
    setTurnStartError(null);
    mirror("idle", "barge-in.reset");
  } else if (phase !== "idle" && phase !== "error") {
    log(`hotkey keydown ignored phase=${phase}`);
    return;
  }
  if (localGuardRefuses("hotkey keydown")) return;
  clearMicError();
  initAudioContext();
  lossesAtPress = connectionsLostCount();
  setActivePressId(pressId);
  setTurnPressId(pressId);
  setTurnStartError(null);
  setTurnPhase("starting");
  // The new turn's card has no question yet.
  beginTurnView();
  try {
    links.activeGameSwitch();
  } catch {
    // The turn stays in the current session.
  }
  setTurnSessionId(links.activeSessionId());
  void runHotkeyStart(pressId);
}

async function runHotkeyStart(pressId: string): Promise<void> {
  try {
    clearTurnErrors();
    // The native side runs these one after another in the order they are asked for, so
    // they go out together: no round trip between them before the first audio leaves.
    const session = links.sendSessionStart();
    const snapshot = snapshotPreRollOnPress(lastPressTs || null).catch(() => {});
    log(`keydown press_id=${pressId} -> turn.start`);
    const started = sendControl({ type: "turn.start", press_id: pressId, ts: Date.now() });
    const mic = startMicWithRecovery(true);
    // Awaited below; a refusal that comes before its turn is not an unhandled one.
    quietly(started);
    quietly(mic);
    await session;
    await snapshot;
    try {
      await started;
    } catch (e) {
      // The microphone was asked for behind it: it is closed once its start has answered.
      await mic.catch(() => {});
      throw e;
    }
    await mic;
  } catch (e) {
    const m = errorText(e);
    log(`turn.start failed press_id=${pressId}: ${m}`);
    // The device's own event may have ended the turn already.
    if (turnPhase() !== "error") failTurn(pressId, m, "hotkey.start-failed");
    return;
  }
  // The microphone may have gone while it opened.
  if (turnPhase() === "error") return;
  // A cancel or barge-in may have ended this press meanwhile.
  if (activePressId() !== pressId && handshake?.pressId !== pressId) {
    log(`mic started for ended press ${pressId} - stopping`);
    quietly(stopMic());
    return;
  }
  setTurnPhase("listening");
  mirror("listening", "hotkey.ready");
  log("mic started (hotkey)");
  if (handshake?.pressId === pressId) {
    const { releaseTs } = handshake;
    dropHandshake();
    log(`cold-start handshake: pending release for ${pressId} -> commit`);
    queueMicrotask(() => void commitVoiceTurn(pressId, lastPressTs || null, releaseTs));
  }
}

const BUSY_FOR_MISMATCH: readonly TurnPhase[] = [
  "starting",
  "listening",
  "stopping",
  "transcribing_local",
  "sending_query",
  "routing",
];

export function onHotkeyReleased(payload: unknown): void {
  const pressId = text(field(payload, "press_id"));
  const active = activePressId();
  const phase = turnPhase();
  log(`hotkey-released recv press_id=${pressId ?? "none"} expected=${active ?? "none"} phase=${phase}`);
  if (pressId !== null && ignoredPresses.delete(pressId)) {
    log(`keyup press_id=${pressId} of an ignored duplicate press`);
    return;
  }
  if (pressId === null || pressId !== active) {
    if (BUSY_FOR_MISMATCH.includes(phase)) {
      log(`hotkey keyup mismatch ${pressId ?? "none"} during ${phase} - force cancel`);
      quietly(sendCancel(null));
      quietly(stopMic());
      setTurnPhase("idle");
      setActivePressId(null);
      setTurnStartError(null);
    } else {
      log(`hotkey keyup mismatch ${pressId ?? "none"} (have ${active ?? "none"}) phase=${phase}`);
    }
    return;
  }
  setActivePressId(null);
  const startError = turnStartError();
  if (startError !== null) {
    setTurnStartError(null);
    log(`keyup press_id=${pressId} (start failed: ${startError})`);
    setTimeout(() => {
      if (turnPhase() !== "error") return;
      setTurnPhase("idle");
    }, FAILED_START_RELEASE_MS);
    return;
  }
  const releaseTs = Date.now();
  if (phase === "listening") {
    log(`keyup press_id=${pressId} -> commit`);
    void commitVoiceTurn(pressId, lastPressTs || null, releaseTs);
  } else if (phase === "starting") {
    log(`keyup press_id=${pressId} during starting - queue release handshake`);
    dropHandshake();
    const timer = setTimeout(() => {
      if (handshake?.pressId !== pressId) return;
      dropHandshake();
      log(`cold-start handshake: safety timeout for ${pressId} phase=${turnPhase()} - cancel`);
      void cancelVoiceTurn();
    }, HANDSHAKE_SAFETY_MS);
    handshake = { pressId, releaseTs, timer };
  } else if (phase === "idle" && runtimeSttMode() !== "Local" && connectionsLostCount() !== lossesAtPress) {
    // The new connection's idle phase came while the key was held: the turn is still ours
    // to end, and its commit reports the audio the lost connection took with it.
    log(`keyup press_id=${pressId} after a lost connection -> commit`);
    void finishVoiceTurn(pressId, lastPressTs || null, releaseTs);
  } else {
    log(`keyup press_id=${pressId} ignored phase=${phase}`);
    // Whatever ended the turn, its capture ends with its key.
    if (phase === "idle") quietly(stopMic());
  }
}

export function onHotkeyStop(): void {
  if (turnPhase() === "idle" && !cancelInFlight()) {
    log("hotkey-stop ignored — no turn in flight");
    return;
  }
  log(`hotkey-stop recv phase=${turnPhase()}`);
  void cancelVoiceTurn({ persistStopped: true });
}

/** The microphone of the turn in capture went away (`kavo://audio-error` while starting or listening). */
export function onAudioError(payload: unknown): void {
  const phase = turnPhase();
  if (phase !== "starting" && phase !== "listening") return;
  const message = text(field(payload, "message"));
  const m = `audio error: ${message ?? text(field(payload, "code")) ?? "device_error"}`;
  const pressId = activePressId() ?? handshake?.pressId ?? null;
  log(`mic lost phase=${phase}: ${m}`);
  if (pressId === null) {
    // An on-screen turn: no key release follows.
    setLastError(m);
    setTurnPhase("error");
    setVoiceGuardMessage(m);
    micErrorShown = true;
    mirror("error", "mic.lost", m);
    quietly(sendCancel(null));
    quietly(stopMic());
    return;
  }
  failTurn(pressId, m, "mic.lost");
  // A key already let go gets no release to end the error.
  if (activePressId() === null) {
    setTurnStartError(null);
    setTimeout(() => {
      if (turnPhase() !== "error") return;
      setTurnPhase("idle");
    }, FAILED_START_RELEASE_MS);
  }
}

export function onHotkeyCycle(): void {
  log("hotkey-cycle recv");
  cycleBehaviorMode();
}

// --- commit --------------------------------------------------------------

export async function commitVoiceTurn(
  pressId: string | null = null,
  pressTs: number | null = null,
  releaseTs: number | null = null,
): Promise<void> {
  if (!hasNativeShell()) {
    setTurnPhase("processing");
    return;
  }
  if (turnPhase() !== "listening") return;
  await finishVoiceTurn(pressId, pressTs, releaseTs);
}

async function finishVoiceTurn(pressId: string | null, pressTs: number | null, releaseTs: number | null): Promise<void> {
  if (runtimeSttMode() === "Local" && localModelState() !== "ready") {
    setLastError(t("state.voice.guard.local_loading"));
    return;
  }
  setTurnPhase("stopping");
  mirror("stopping", "commitVoiceTurn");
  await stopMic().catch(() => {});
  if (runtimeBehaviorMode() === "Screenshot") await attachScreenshot(pressId);
  if (runtimeSttMode() !== "Local") {
    setTurnPhase("sending_query");
    mirror("sending_query", "commitVoiceTurn.cloud");
    log("turn.commit sent (cloud)");
    try {
      await sendControl({ type: "turn.commit" });
    } catch (e) {
      const m = errorText(e);
      setLastError(m);
      setTurnPhase("error");
      // The overlay showed the sending phase; it shows the error instead.
      mirror("error", "commitVoiceTurn.cloud.failed", m);
      log(`cloud commit error: ${m}`);
    }
    return;
  }
  await commitLocal(pressId, pressTs, releaseTs);
}

async function attachScreenshot(pressId: string | null): Promise<void> {
  try {
    if (!links.captureScreenshot) throw new Error("screen capture unavailable");
    const shot = await links.captureScreenshot();
    setTurnAttachments([shot.attachment as never]);
    links.addAttachmentRows([shot.attachment]);
    await sendControl({
      type: "turn.context",
      press_id: pressId,
      ts: Date.now(),
      contexts: [shot.context(links.activeSessionId(), pressId)],
    });
    log(`screenshot context attached ${shot.width ?? 0}x${shot.height ?? 0}`);
  } catch (e) {
    const m = errorText(e);
    setLastError(t("state.capture.error.screenshot_failed", { message: m }));
    log(`screenshot capture failed: ${m}`);
  }
}

async function commitLocal(pressId: string | null, pressTs: number | null, releaseTs: number | null): Promise<void> {
  inFlightLocalPressId = pressId;
  await resetLocalSttCancel().catch(() => {});
  setTurnPhase("transcribing_local");
  mirror("transcribing_local", "commitVoiceTurn.local");
  log(`local STT started inFlightPressId=${pressId ?? "none"}`);
  clearTurnErrors();
  const sessionId = links.activeSessionId();
  const ask = links.pendingAskForFrames(sessionId);
  const language = sttLanguage();
  let result: unknown;
  try {
    result = await commitLocalStt({
      ...(language !== "auto" ? { language } : {}),
      pressId,
      hotkeyPressTs: pressTs,
      hotkeyReleaseTs: releaseTs,
      clientStartTs: releaseTs,
      pendingAskRequestId: ask?.request_id ?? null,
      pendingAskHost: ask?.host ?? null,
    });
  } catch (e) {
    const m = errorText(e);
    const held = pressTs !== null && releaseTs !== null ? releaseTs - pressTs : null;
    inFlightLocalPressId = null;
    if (m.includes("local_stt_cancelled")) {
      log("local STT cancelled");
      return;
    }
    quietly(sendCancel(null));
    if (m.includes("no_audio_short_tap") || (m.includes("no_local_audio_captured") && held !== null && held < SHORT_TAP_MS)) {
      log("local STT skipped - tap too short");
      setLastErrorMessage(null);
      setTurnPhase("idle");
    } else if (m.includes("no_local_audio_captured")) {
      log("local STT skipped - no audio captured (long hold, silent mic)");
      clearTurnErrors();
      setTurnPhase("idle");
    } else {
      setLastError(m);
      setTurnPhase("error");
    }
    return;
  }
  if (ask) links.askRodeOnTurn(sessionId, ask.request_id);
  const r = typeof result === "object" && result !== null ? (result as Record<string, unknown>) : {};
  const transcript = typeof r.text === "string" ? r.text : "";
  const segments = typeof r.segment_count === "number" ? r.segment_count : 0;
  if (transcript !== "" || segments > 0) {
    inFlightLocalPressId = null;
    clearTurnErrors();
    setTurnPhase("sending_query");
    mirror("sending_query", "commitVoiceTurn.local.success");
    log(`local STT success text length=${transcript.length}`);
    const timer = setTimeout(() => {
      if (turnPhase() !== "sending_query") return;
      setLastError(t("state.voice.error.ack_timeout"));
      setTurnPhase("error");
      log("backend ack timeout");
    }, LOCAL_ACK_MS);
    onNextBackendAck(() => clearTimeout(timer));
    return;
  }
  quietly(sendCancel(null));
  setLastError("whisper_no_speech");
  setLastErrorMessage(t("state.voice.error.whisper_empty"));
  setTurnPhase("error");
  log("local STT whisper_no_speech");
}

// --- cancel and on-screen start ------------------------------------------

export async function cancelVoiceTurn(options: { persistStopped?: boolean } = {}): Promise<void> {
  const cancelled = activePressId() ?? inFlightLocalPressId ?? turnPressId();
  log(`cancel requested press_id=${cancelled ?? "none"} inFlight=${inFlightLocalPressId ?? "none"}`);
  if (options.persistStopped === true) recordStoppedTurn();
  markTurnCancelled(cancelled);
  dropHandshake();
  setCancelInFlight(true);
  queueMicrotask(() => {
    try {
      stopAudioPlayback();
    } catch {
      // Nothing plays then.
    }
  });
  if (!hasNativeShell()) {
    setActivePressId(null);
    setTurnStartError(null);
    setTurnPhase("idle");
    setCancelInFlight(false);
    return;
  }
  clearTurnErrors();
  if (turnPhase() === "speaking") setTurnPhase("stopping");
  mirror("stopping", "cancelVoiceTurn.awaitAck");
  if (cancelSafety) clearTimeout(cancelSafety);
  log("cancel safety armed (3s)");
  cancelSafety = setTimeout(() => {
    cancelSafety = null;
    if (!cancelInFlight()) return;
    log("cancel safety fired — forcing idle (no ack within 3s)");
    setCancelInFlight(false);
    setTurnPhase("idle");
    setActivePressId(null);
    setTurnStartError(null);
    mirror("idle", "cancel.safetyTimeout");
  }, CANCEL_SAFETY_MS);
  log("turn.cancel send started");
  sendCancel(cancelled).then(
    () => log("turn.cancel sent"),
    (e) => {
      setLastError(errorText(e));
      log("turn.cancel send failed");
    },
  );
  cancelLocalStt().then(
    () => log("cancel_local_stt flagged"),
    () => {},
  );
  log("stop_mic started");
  let settled = false;
  const notice = setTimeout(() => {
    if (!settled) log("stop_mic timeout");
  }, STOP_MIC_NOTICE_MS);
  stopMic().then(
    () => log("stop_mic done"),
    () => log("stop_mic failed"),
  ).finally(() => {
    settled = true;
    clearTimeout(notice);
  });
}

export async function startVoiceTurn(): Promise<void> {
  if (!hasNativeShell()) {
    setTurnPhase("listening");
    return;
  }
  if (localGuardRefuses("startVoiceTurn")) return;
  initAudioContext();
  const phase = turnPhase();
  if (phase !== "idle" && phase !== "error") return;
  setTurnPressId(null);
  setTurnPhase("starting");
  beginTurnView();
  mirror("starting", "startVoiceTurn");
  clearTurnErrors();
  clearMicError();
  log("turn.start sent");
  try {
    links.activeGameSwitch();
  } catch {
    // The turn stays in the current session.
  }
  setTurnSessionId(links.activeSessionId());
  setTurnAttachments([]);
  try {
    await links.sendSessionStart();
    await sendControl({ type: "turn.start" });
    await startMic(selectedInputDeviceId());
  } catch (e) {
    const m = errorText(e);
    log(`turn.start error: ${m}`);
    if (turnPhase() === "error") return;
    setLastError(m);
    setTurnPhase("error");
    setVoiceGuardMessage(m);
    micErrorShown = true;
    mirror("error", "startVoiceTurn.failed", m);
    quietly(sendCancel(null));
    quietly(stopMic());
    return;
  }
  if (turnPhase() === "error") return;
  setTurnPhase("listening");
  mirror("listening", "startVoiceTurn.ready");
  log("mic started");
}

// --- behaviour modes -----------------------------------------------------

const CYCLE: readonly BehaviorMode[] = ["Hotkey", "Screenshot", "Always on"];

export function setRuntimeBehaviorMode(mode: BehaviorMode): void {
  setBehaviorModeSignal(mode);
  try {
    links.setSessionBehaviorMode(mode);
  } catch {
    // The session keeps its mode.
  }
  log(`behavior mode -> ${mode}`);
}

export function cycleBehaviorMode(): BehaviorMode {
  const at = CYCLE.indexOf(runtimeBehaviorMode());
  const next = at < 0 ? "Hotkey" : CYCLE[(at + 1) % CYCLE.length]!;
  setRuntimeBehaviorMode(next);
  return next;
}

// --- keyboard fallback ---------------------------------------------------

const TYPING_CODES = new Set<string>([
  ...Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`),
  ...Array.from({ length: 10 }, (_, i) => `Digit${i}`),
  ...Array.from({ length: 10 }, (_, i) => `Numpad${i}`),
  "NumpadDecimal",
  "NumpadAdd",
  "NumpadSubtract",
  "NumpadMultiply",
  "NumpadDivide",
  "NumpadEnter",
  "Space",
  "Minus",
  "Equal",
  "BracketLeft",
  "BracketRight",
  "Backslash",
  "Semicolon",
  "Quote",
  "Backquote",
  "Comma",
  "Period",
  "Slash",
  "IntlBackslash",
  "IntlRo",
  "IntlYen",
  "Backspace",
  "Delete",
  "Enter",
]);
const TEXT_INPUT_TYPES = new Set(["text", "search", "url", "tel", "email", "password", "number"]);

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.tagName === "TEXTAREA") return true;
  if (target.tagName !== "INPUT") return false;
  const type = (target.getAttribute("type") ?? "text").toLowerCase();
  return TEXT_INPUT_TYPES.has(type);
}

/** Installs the hub's keyboard fallback on a window; answers the function that removes it. */
export function installKeyboardFallback(win: Window = window): () => void {
  let held = false;
  let heldCode: string | null = null;
  let heldPress: string | null = null;
  let counter = 0;

  const release = (reason: string): void => {
    if (!held) return;
    const id = heldPress;
    held = false;
    heldPress = null;
    heldCode = null;
    log(`dom-hotkey release ${id} (${reason})`);
    quietly(emit("kavo://hotkey-released", { press_id: id, ts: Date.now() }));
  };

  const onKeyDown = (e: KeyboardEvent): void => {
    let combo: string | null;
    try {
      combo = links.comboFromKeyEvent?.(e) ?? null;
    } catch {
      return;
    }
    const bindings = links.hotkeyBindings();
    if (!combo || !bindings) return;
    const kind =
      combo === bindings.ask_combo ? "ask" : combo === bindings.stop_combo ? "stop" : combo === bindings.cycle_combo ? "cycle" : null;
    if (!kind) return;
    if (kind === "stop" && turnPhase() === "idle" && !cancelInFlight()) return;
    const plainTyping = !e.ctrlKey && !e.altKey && !e.metaKey;
    if (plainTyping && TYPING_CODES.has(e.code) && isEditable(e.target)) return;
    e.preventDefault();
    if (kind === "ask") {
      if (held) return;
      held = true;
      heldCode = e.code;
      heldPress = `dom-${counter++}`;
      log(`dom-hotkey ask press ${heldPress} combo=${combo}`);
      quietly(emit("kavo://hotkey-pressed", { press_id: heldPress, ts: Date.now() }));
    } else if (kind === "stop") {
      log("dom-hotkey stop");
      quietly(emit("kavo://hotkey-stop", { ts: Date.now() }));
    } else {
      log("dom-hotkey cycle");
      quietly(emit("kavo://hotkey-cycle", { ts: Date.now() }));
    }
  };
  const onKeyUp = (e: KeyboardEvent): void => {
    if (!held || e.code !== heldCode) return;
    e.preventDefault();
    release("keyup");
  };
  const onBlur = (): void => release("blur");

  win.addEventListener("keydown", onKeyDown);
  win.addEventListener("keyup", onKeyUp);
  win.addEventListener("blur", onBlur);
  return () => {
    win.removeEventListener("keydown", onKeyDown);
    win.removeEventListener("keyup", onKeyUp);
    win.removeEventListener("blur", onBlur);
  };
}

// --- hotkey handlers -----------------------------------------------------

/** Installs the hub's hotkey handlers; answers the function that removes them. */
export async function installHotkeyHandlers(): Promise<() => void> {
  const bindings = links.hotkeyBindings();
  if (bindings) {
    try {
      await hotkeyApplyBindings(bindings);
      log(`hotkey startup apply: ask=${bindings.ask_combo} stop=${bindings.stop_combo} cycle=${bindings.cycle_combo}`);
    } catch (e) {
      log(`hotkey apply at startup failed: ${errorText(e)}`);
    }
  }
  const stops: Unlisten[] = [];
  stops.push(await listen("kavo://hotkey-pressed", (e) => onHotkeyPressed(e.payload)));
  stops.push(await listen("kavo://hotkey-released", (e) => onHotkeyReleased(e.payload)));
  stops.push(await listen("kavo://hotkey-stop", () => onHotkeyStop()));
  stops.push(await listen("kavo://hotkey-cycle", () => onHotkeyCycle()));
  stops.push(await listen("kavo://audio-error", (e) => onAudioError(e.payload)));
  stops.push(installKeyboardFallback());
  return () => stops.forEach((s) => s());
}

