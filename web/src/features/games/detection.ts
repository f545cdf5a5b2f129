// Pure rules over detection snapshots: candidate look-ups, the running-activity record,
// uptime and last-played texts, the detector line, the switch-session nudge, the game a
// voice turn switches to, and native error texts.
import { translate, type TranslationKey, type TranslateValues } from "../../i18n/translate";
import type { GameCandidate, GameDetectionSnapshot } from "../../native/commands/games";
import type { GameLibraryEntry } from "./library";

export type { GameCandidate, GameDetectionSnapshot };

export const CONFIRMATION_WINDOW_MS = 60_000;
export const NUDGE_MIN_CONFIDENCE = 0.85;

export function errorSnapshot(error: string, now: number): GameDetectionSnapshot {
  return { scanned_at: now, platform: "unknown", candidates: [], errors: [error] };
}

export function findCandidate(snapshot: GameDetectionSnapshot | null, gameId: string, status?: string): GameCandidate | undefined {
  return snapshot?.candidates.find((c) => c.game_id === gameId && (status === undefined || c.status === status));
}

const byConfidence = (a: GameCandidate, b: GameCandidate) => b.confidence - a.confidence;

export function topRunningCandidate(snapshot: GameDetectionSnapshot | null): GameCandidate | undefined {
  let best: GameCandidate | undefined;
  for (const c of snapshot?.candidates ?? []) {
    if (c.status === "running" && (!best || c.confidence > best.confidence)) best = c;
  }
  return best;
}

export function unknownRunningCandidates(snapshot: GameDetectionSnapshot | null): GameCandidate[] {
  return (snapshot?.candidates ?? []).filter((c) => c.status === "unknown_running").sort(byConfidence);
}

export function matchCandidateToEntry(entries: readonly GameLibraryEntry[], c: GameCandidate): GameLibraryEntry | undefined {
  const name = c.game_name?.trim().toLowerCase();
  return entries.find(
    (e) =>
      (c.steam_app_id !== undefined && e.launchTarget?.kind === "steam_uri" && e.launchTarget.steamAppId === c.steam_app_id) ||
      (name !== undefined && e.displayName.trim().toLowerCase() === name),
  );
}

// --- running activity ---------------------------------------------------------

export interface RunningRecord {
  since: number;
  lastConfirmedAt: number;
  real?: true;
}

export type RunningActivity = Record<string, RunningRecord>;

export function readRunningActivity(v: unknown): RunningActivity {
  const out: RunningActivity = {};
  if (typeof v !== "object" || v === null || Array.isArray(v)) return out;
  for (const [id, r] of Object.entries(v as Record<string, unknown>)) {
    if (typeof r !== "object" || r === null) continue;
    const { since, lastConfirmedAt, real } = r as Record<string, unknown>;
    if (typeof since !== "number" || typeof lastConfirmedAt !== "number") continue;
    out[id] = real === true ? { since, lastConfirmedAt, real: true } : { since, lastConfirmedAt };
  }
  return out;
}

export interface RunningGame {
  id: string;
  startedAt?: number;
}

/** The map of the games running now, each with since when. */
export function updateRunningActivity(previous: RunningActivity, running: readonly RunningGame[], now: number): RunningActivity {
  const out: RunningActivity = {};
  for (const { id, startedAt } of running) {
    if (startedAt !== undefined && startedAt > 0 && startedAt <= now) {
      out[id] = { since: startedAt, lastConfirmedAt: now, real: true };
      continue;
    }
    const prev = previous[id];
    if (prev && now - prev.lastConfirmedAt <= CONFIRMATION_WINDOW_MS && prev.since <= now) {
      out[id] = { since: prev.since, lastConfirmedAt: now };
    } else {
      out[id] = { since: now, lastConfirmedAt: now };
    }
  }
  return out;
}

// --- texts -------------------------------------------------------------------------

export interface Label {
  key: TranslationKey;
  vars?: TranslateValues;
}

export const labelText = (l: Label) => translate(l.key, l.vars);

/** "<1m", "45m", "2h", "2h 5m". */
export function formatUptime(ms: number): string {
  const minutes = Math.floor(ms / 60_000);
  if (minutes < 1) return translate("format.duration.less_than_minute");
  if (minutes < 60) return translate("format.duration.minutes", { minutes });
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? translate("format.duration.hours", { hours }) : translate("format.duration.hours_minutes", { hours, minutes: rest });
}

export function runningLabel(record: RunningRecord | undefined, now: number): Label {
  if (!record) return { key: "hub.game.uptime.detected_now" };
  const age = now - record.since;
  if (!record.real && age < CONFIRMATION_WINDOW_MS) return { key: "hub.game.uptime.detected_just_now" };
  return { key: record.real ? "hub.game.uptime.running_for" : "hub.game.uptime.detected_for", vars: { duration: formatUptime(age) } };
}

/** How long ago a time was: "just now", "5m ago", "3h ago", "1 day ago", "4 days ago"; "never" for none. */
export function formatAgo(time: number | undefined, now: number): string {
  if (!time || time <= 0) return "never";
  const minutes = Math.floor((now - time) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  return days === 1 ? "1 day ago" : `${days} days ago`;
}

export const lastPlayedAt = (e: GameLibraryEntry) => Math.max(e.lastLaunchedAt ?? 0, e.lastSeenRunningAt ?? 0);

export function lastPlayedLabel(entry: GameLibraryEntry | undefined, now: number): Label {
  const last = entry ? lastPlayedAt(entry) : 0;
  if (last > 0) return { key: "hub.game.uptime.last_played", vars: { when: formatAgo(last, now) } };
  return { key: "hub.game.uptime.never_played" };
}

export interface DetectorLine {
  state: "unavailable" | "checking" | "ready";
  label: Label;
  detail: Label;
  scannedAt?: number;
}

export function detectorLine(inShell: boolean, snapshot: GameDetectionSnapshot | null): DetectorLine {
  if (!inShell) return { state: "unavailable", label: { key: "state.detection.preview.label" }, detail: { key: "state.detection.preview.detail" } };
  if (!snapshot) return { state: "checking", label: { key: "state.detection.scanning.label" }, detail: { key: "state.detection.scanning.detail" } };
  const count = (pred: (c: GameCandidate) => boolean) => snapshot.candidates.filter(pred).length;
  const running = count((c) => c.status === "running");
  const installed = count((c) => c.status === "installed" || c.status === "launchable");
  const unknown = count((c) => c.status === "unknown_running");
  const label: Label = running > 0 ? { key: "state.detection.running.label", vars: { count: running } } : { key: "state.detection.idle.label" };
  const detail: Label =
    installed > 0
      ? { key: "state.detection.detail.installed", vars: { count: installed } }
      : unknown > 0
        ? { key: "state.detection.detail.unknown", vars: { count: unknown } }
        : { key: "state.detection.detail.manual" };
  return { state: snapshot.errors.length > 0 ? "unavailable" : "ready", label, detail, scannedAt: snapshot.scanned_at };
}

const READINESS: Record<string, TranslationKey> = {
  detected: "game.profile.readiness.running",
  launchable: "game.profile.readiness.launchable",
  installed: "game.profile.readiness.installed",
};

export function profileReadinessKey(status: string): TranslationKey | undefined {
  return READINESS[status];
}

const PLAIN_CODES = new Set(["empty_path", "executable_not_found", "not_a_file", "not_an_exe", "in_system_directory", "invalid_executable_name", "executable_not_bound"]);

/** A native error text for the user. */
export function nativeErrorText(error: string): string {
  if (PLAIN_CODES.has(error)) return translate(`native.error.${error}` as TranslationKey);
  const colon = error.indexOf(":");
  if (colon > 0 && colon < error.length - 1) {
    const prefix = error.slice(0, colon);
    const rest = error.slice(colon + 1);
    if (prefix === "validation") return nativeErrorText(rest);
    if (prefix === "denylisted") return translate("native.error.denylisted", { name: rest });
    if (prefix === "invalid_uri") return translate("native.error.invalid_uri", { uri: rest });
    if (prefix === "spawn_failed") return translate("native.error.spawn_failed", { details: rest });
  }
  return error;
}

// --- the nudge, the featured game and the voice turn's game ------------------------------

export interface NudgeInputs {
  snapshot: GameDetectionSnapshot | null;
  activeSessionGameId: string | null;
  entries: readonly GameLibraryEntry[];
  isSuppressed: (id: string) => boolean;
  answeredId: string | null;
}

/** The game the switch-session nudge offers, or none. */
export function nudgeGame(i: NudgeInputs): GameLibraryEntry | undefined {
  if (i.activeSessionGameId) return undefined;
  const sure = (i.snapshot?.candidates ?? []).filter(
    (c) => c.status === "running" && c.game_id !== undefined && c.confidence >= NUDGE_MIN_CONFIDENCE,
  );
  if (sure.length !== 1) return undefined;
  const id = sure[0]!.game_id!;
  if (i.isSuppressed(id) || id === i.answeredId) return undefined;
  const entry = i.entries.find((e) => e.id === id);
  return entry && !entry.hidden ? entry : undefined;
}

const newestFirst = (activity: RunningActivity) =>
  Object.entries(activity)
    .sort((a, b) => b[1].since - a[1].since)
    .map(([id, r]) => ({ id, since: r.since }));

export type FeaturedGame = { id: string; kind: "running" | "last_played" };

export function featuredGame(activity: RunningActivity, entries: readonly GameLibraryEntry[]): FeaturedGame | undefined {
  const hidden = (id: string) => entries.find((e) => e.id === id)?.hidden === true;
  const running = newestFirst(activity).find((r) => !hidden(r.id));
  if (running) return { id: running.id, kind: "running" };
  let best: GameLibraryEntry | undefined;
  for (const e of entries) {
    if (e.hidden || lastPlayedAt(e) <= 0) continue;
    if (!best || lastPlayedAt(e) > lastPlayedAt(best)) best = e;
  }
  return best ? { id: best.id, kind: "last_played" } : undefined;
}

/**
 * The running game a voice turn switches to: only when the active session's game is not
 * running; the newest running game (not hidden, with a live session) other than the active
 * one that started after the user's last explicit navigation.
 */
export function runtimeGameForTurn(i: {
  activeGameId: string | null;
  activity: RunningActivity;
  entries: readonly GameLibraryEntry[];
  hasLiveSession: (gameId: string) => boolean;
  lastExplicitNavAt: number;
}): string | undefined {
  if (!i.activeGameId || i.activity[i.activeGameId]) return undefined;
  const hidden = (id: string) => i.entries.find((e) => e.id === id)?.hidden === true;
  const pick = newestFirst(i.activity)
    .filter((r) => !hidden(r.id) && i.hasLiveSession(r.id))
    .find((r) => r.id !== i.activeGameId && r.since > i.lastExplicitNavAt);
  return pick?.id;
}
