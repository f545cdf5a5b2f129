// What the overlay shows, derived from the turn signals and its preferences.
import {
  effectiveTextCoverage,
  hubAnswerText,
  overlayAnswerText as overlayBaseText,
  trimToCoverage,
} from "../turn/answerText";
import type { TurnMetadata } from "../turn/turnMetadata";

export type OverlayLiveState = "idle" | "listening" | "thinking" | "speaking" | "error" | "offline";

export const HINT_WINDOW_MS = 120_000;
export const NOTICE_LIFETIME_MS = 6000;
export const DEFAULT_ORB_SIZE = 56;
export const MIN_ORB_SIZE = 24;
export const MAX_ORB_SIZE = 320;

const THINKING_PHASES: readonly string[] = [
  "starting",
  "stopping",
  "transcribing_local",
  "sending_query",
  "routing",
  "processing",
];

export interface LiveInputs {
  wsStatus: string;
  lastError: string | null;
  turnPhase: string;
}

export function overlayLiveState(s: LiveInputs): OverlayLiveState {
  if (s.lastError && s.wsStatus !== "disconnected") return "error";
  if (s.turnPhase === "listening") return "listening";
  if (s.turnPhase === "speaking") return "speaking";
  if (THINKING_PHASES.includes(s.turnPhase)) return "thinking";
  if (s.wsStatus === "disconnected") return "offline";
  return "idle";
}

export function isTurnActive(turnPhase: string): boolean {
  return turnPhase === "listening" || turnPhase === "speaking" || THINKING_PHASES.includes(turnPhase);
}

/** The answer the card shows, cut to the overlay's text volume. */
export function overlayAnswerText(
  responseText: string,
  metadata: TurnMetadata | null | undefined,
  volume: string,
  sessionCoverage: unknown,
): string {
  const coverage = effectiveTextCoverage(volume, sessionCoverage);
  if (coverage === "Full") return hubAnswerText(responseText, metadata);
  const base = overlayBaseText(responseText, metadata);
  if (base === "") return "";
  return trimToCoverage(base, coverage);
}

export function questionLine(questionText: string, partialTranscript: string): string {
  return questionText !== "" ? questionText : partialTranscript;
}

export function gameLabel(session: { gameId: string | null; gameName: string } | null | undefined): string | null {
  if (!session || !session.gameId) return null;
  const name = typeof session.gameName === "string" ? session.gameName.trim() : "";
  return name === "" ? null : name;
}

export function clampOverlaySize(size: unknown): number {
  if (typeof size !== "number" || !Number.isFinite(size)) return DEFAULT_ORB_SIZE;
  return Math.min(MAX_ORB_SIZE, Math.max(MIN_ORB_SIZE, Math.round(size)));
}

export interface CollapseInputs {
  demo: boolean;
  expanded: boolean;
  visible: boolean;
  autoCollapseSeconds: number;
  turnPhase: string;
  liveState: OverlayLiveState;
}

/** The delay of the automatic collapse, or null when the card should stay. */
export function autoCollapseDelayMs(s: CollapseInputs): number | null {
  if (s.demo || !s.expanded || !s.visible || !(s.autoCollapseSeconds > 0)) return null;
  if (isTurnActive(s.turnPhase) || s.liveState === "listening" || s.liveState === "thinking") return null;
  return s.autoCollapseSeconds * 1000;
}

/** When the hint's window opens: the session's start when it began after the page, else the page's start. */
export function hintStart(sessionCreatedAt: number | undefined, pageStartedAt: number): number {
  return typeof sessionCreatedAt === "number" && sessionCreatedAt >= pageStartedAt ? sessionCreatedAt : pageStartedAt;
}

export interface AgentBrowserNotice {
  status: string;
  host: string;
  requestId: string;
  sessionId: string;
  ts: number;
}

function text(v: unknown): string {
  return typeof v === "string" ? v : "";
}

export function readNotice(payload: unknown): AgentBrowserNotice | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (p.kind !== "notice" || typeof p.status !== "string") return null;
  return {
    status: p.status,
    host: text(p.host),
    requestId: text(p.requestId),
    sessionId: text(p.sessionId),
    ts: typeof p.ts === "number" ? p.ts : 0,
  };
}

const SHOWN = ["ask_pending", "denied", "error"];

function sameSession(a: string, b: string): boolean {
  return a === "" || b === "" || a === b;
}

/** The one notice kept after another arrives while `sessionId` is active. */
export function nextNotice(
  current: AgentBrowserNotice | null,
  incoming: AgentBrowserNotice,
  sessionId: string,
): AgentBrowserNotice | null {
  if (!sameSession(incoming.sessionId, sessionId)) return current;
  if (SHOWN.includes(incoming.status)) return incoming;
  if (current && current.requestId === incoming.requestId) return null;
  return current;
}

export function noticeExpires(notice: AgentBrowserNotice): boolean {
  return notice.status !== "ask_pending";
}

export function noticeTextKey(
  notice: AgentBrowserNotice,
): "popup.agent_browser.ask" | "popup.agent_browser.denied" | "popup.agent_browser.error" {
  if (notice.status === "ask_pending") return "popup.agent_browser.ask";
  if (notice.status === "denied") return "popup.agent_browser.denied";
  return "popup.agent_browser.error";
}
