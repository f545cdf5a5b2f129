// Small pure helpers the hub's chat and top bar share.
import type { TranslationKey } from "../../i18n/en";

export type ConnectionStatus = "connected" | "connecting" | "offline";
export type ConnectionTone = "lime" | "amber" | "red";

export function connectionStatus(wsStatus: unknown): ConnectionStatus {
  return wsStatus === "connected" || wsStatus === "connecting" ? wsStatus : "offline";
}

export function connectionTone(status: ConnectionStatus): ConnectionTone {
  return status === "connected" ? "lime" : status === "connecting" ? "amber" : "red";
}

export const CONNECTION_TEXT_KEYS: Readonly<Record<ConnectionStatus, TranslationKey>> = {
  connected: "hub.topbar.connection.connected",
  connecting: "hub.topbar.connection.connecting",
  offline: "hub.topbar.connection.offline",
};

// --- composer ------------------------------------------------------------------

const CAPTURE_PHASES = new Set(["listening", "stopping", "transcribing_local", "sending_query"]);

export function isCapturePhase(phase: string | null | undefined): boolean {
  return typeof phase === "string" && CAPTURE_PHASES.has(phase);
}

/** The first value while capturing (the live transcript), else the second (the draft). */
export function chooseForPhase<T>(phase: string | null | undefined, duringCapture: T, otherwise: T): T {
  return isCapturePhase(phase) ? duringCapture : otherwise;
}

export function composerPlaceholderKey(phase: string | null | undefined, hasLiveText: boolean): TranslationKey | undefined {
  if (!isCapturePhase(phase)) return "state.composer.placeholder.ask";
  if (hasLiveText) return undefined;
  if (phase === "listening") return "state.composer.placeholder.listening";
  if (phase === "stopping" || phase === "transcribing_local") return "state.composer.placeholder.transcribing";
  return undefined;
}

export function isComposerBusy(phase: string | null | undefined, busy: boolean): boolean {
  return busy || (phase !== "idle" && phase !== "error");
}

export function isListeningPhase(phase: string | null | undefined): boolean {
  return phase === "listening";
}

export function isSessionChanged(currentId: string, previousId: string | undefined, initialised: boolean): boolean {
  return initialised && currentId !== previousId;
}

// --- chat status -----------------------------------------------------------------

export type ChatStatus = "listening" | "thinking" | "speaking";

export function chatStatusFor(phase: string | null | undefined, enabled: boolean): ChatStatus | undefined {
  const current = phase ?? "idle";
  if (!enabled || current === "idle" || current === "error") return undefined;
  if (current === "listening") return "listening";
  if (current === "speaking" || current === "tts") return "speaking";
  return "thinking";
}

export const CHAT_STATUS_TEXT_KEYS: Readonly<Record<ChatStatus, TranslationKey>> = {
  listening: "hub.chat.status.listening",
  thinking: "hub.chat.status.thinking",
  speaking: "hub.chat.status.speaking",
};

/** The status word where one is always needed. */
export function chatStatusWord(status: ChatStatus | undefined): ChatStatus | "idle" {
  return status ?? "idle";
}

// --- the browser pane beside the permissions foldout -------------------------------

export const BROWSER_PERMISSIONS_FOLDOUT_ID = "browser-permissions-foldout";

export interface HostRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface PaneBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where the browser pane window goes over its host, kept clear of an open foldout. */
export function browserPaneBounds(
  host: HostRect | null | undefined,
  inset = 0,
  foldout?: { open: boolean; top: number } | null,
): PaneBounds | undefined {
  if (!host || !(host.width > 0) || !(host.height > 0)) return undefined;
  const width = Math.round(host.width) - 2 * inset;
  if (!(width > 0)) return undefined;
  const y = Math.round(host.top);
  const overlap = foldout && foldout.open && Number.isFinite(foldout.top)
    ? Math.max(0, y + Math.round(host.height) - Math.floor(foldout.top))
    : 0;
  const height = Math.round(host.height) - overlap;
  if (!(height > 0)) return undefined;
  return { x: Math.round(host.left) + inset, y, width, height };
}

function foldoutElement(doc: Document = document): HTMLDetailsElement | null {
  const el = doc.getElementById(BROWSER_PERMISSIONS_FOLDOUT_ID);
  return el instanceof HTMLDetailsElement ? el : null;
}

export function isBrowserPermissionsFoldoutOpen(doc: Document = document): boolean {
  return foldoutElement(doc)?.open === true;
}

export function openBrowserPermissionsFoldout(doc: Document = document): void {
  const el = foldoutElement(doc);
  if (!el) return;
  el.open = true;
  el.scrollIntoView?.({ block: "nearest" });
  el.querySelector("summary")?.focus({ preventScroll: true });
}

export function toggleBrowserPermissionsFoldout(doc: Document = document): void {
  const el = foldoutElement(doc);
  if (!el) return;
  if (el.open) el.open = false;
  else openBrowserPermissionsFoldout(doc);
}

// --- games by recent activity --------------------------------------------------------

/** The games that have sessions, the one with the newest session first. */
export function gamesByRecentSession<G, S extends { updatedAt: number }>(games: readonly G[], sessionsOf: (game: G) => readonly S[]): G[] {
  return games
    .map((game, index) => ({ game, index, newest: Math.max(-Infinity, ...sessionsOf(game).map((s) => s.updatedAt)) }))
    .filter((entry) => entry.newest > -Infinity)
    .sort((a, b) => b.newest - a.newest || a.index - b.index)
    .map((entry) => entry.game);
}
