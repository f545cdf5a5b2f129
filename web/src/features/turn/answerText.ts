// Which answer text the hub and the overlay show, how much of it, and small text helpers.
import type { TurnMetadata } from "./turnMetadata";

export type Coverage = "Full" | "Lead" | "Brief" | "Off";
const COVERAGES: readonly string[] = ["Full", "Lead", "Brief", "Off"];

const COVERAGE_LIMIT: Record<Coverage, number> = { Full: Infinity, Lead: 800, Brief: 200, Off: 0 };

function nonBlank(text: unknown): text is string {
  return typeof text === "string" && text.trim() !== "";
}

export function hubAnswerText(text: string, metadata?: TurnMetadata | null): string {
  const hub = metadata?.structured_answer?.hub_text;
  return nonBlank(hub) ? hub : text;
}

export function overlayAnswerText(text: string, metadata?: TurnMetadata | null): string {
  const overlay = metadata?.structured_answer?.overlay_text;
  return nonBlank(overlay) ? overlay : text;
}

/** The overlay's text coverage: its own preference, or with "sync" the session's (never "Off"). */
export function effectiveTextCoverage(preference: unknown, sessionCoverage: unknown): Coverage {
  if (preference === "sync") {
    if (typeof sessionCoverage !== "string" || !COVERAGES.includes(sessionCoverage) || sessionCoverage === "Off") return "Full";
    return sessionCoverage as Coverage;
  }
  return typeof preference === "string" && COVERAGES.includes(preference) ? (preference as Coverage) : "Full";
}

const SENTENCE_END = /[.!?](?=\s|$)/gu;

/** Cuts a text to its coverage, after the last sentence end inside the limit, else with "…". */
export function trimToCoverage(text: string, coverage: Coverage): string {
  const limit = COVERAGE_LIMIT[coverage];
  if (limit === 0) return "";
  const chars = Array.from(text);
  if (chars.length <= limit) return text;
  const cut = chars.slice(0, limit).join("");
  let end = -1;
  for (const m of cut.matchAll(SENTENCE_END)) end = m.index + 1;
  if (end > 0) return cut.slice(0, end).trimEnd();
  return cut.trimEnd() + "…";
}

export function shortenText(text: string, max = 76): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  return chars.slice(0, Math.max(0, max - 3)).join("").trimEnd() + "...";
}

export function guessLanguage(text: string): "ru" | "en" | "unknown" {
  if (text === "") return "unknown";
  const cyrillic = (text.match(/[\u0400-\u04FF]/g) ?? []).length;
  const latin = (text.match(/[A-Za-z]/g) ?? []).length;
  if (cyrillic > latin) return "ru";
  if (latin > 5) return "en";
  return "unknown";
}

/** "$" and the amount: 6 decimals below 0.0001, else 5; anything but a number prints "$0.000000". */
export function formatMoney(value: unknown): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "$0.000000";
  return "$" + value.toFixed(value < 0.0001 ? 6 : 5);
}
