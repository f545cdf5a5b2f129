// The memory answer read into rows, and the confidence and age shown beside each.
import type { TranslationKey } from "../../i18n/en";
import type { MemoryScope } from "./memory";

export interface MemoryItem {
  scope: MemoryScope;
  id: string;
  text: string;
  type: string;
  confidence: number;
  createdAt: unknown;
  sourceGameId?: string;
  sourceGameTitle?: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : "");
const id = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "");

function items(list: unknown, scope: MemoryScope): MemoryItem[] {
  if (!Array.isArray(list)) return [];
  const out: MemoryItem[] = [];
  for (const e of list) {
    if (!isObject(e) || id(e.id) === "") continue;
    const item: MemoryItem = {
      scope,
      id: id(e.id),
      text: text(scope === "l2" ? e.note_text : e.fact_text),
      type: text(scope === "l2" ? e.note_type : e.fact_type),
      confidence: typeof e.confidence === "number" && Number.isFinite(e.confidence) ? e.confidence : 0,
      createdAt: e.created_at,
    };
    if (scope === "l1") {
      if (text(e.source_game_id) !== "") item.sourceGameId = text(e.source_game_id);
      if (text(e.source_game_title) !== "") item.sourceGameTitle = text(e.source_game_title);
    }
    out.push(item);
  }
  return out;
}

/** Notes (scope "l2") and facts (scope "l1") of the backend's answer; anything else is skipped. */
export function readMemory(json: unknown): { notes: MemoryItem[]; facts: MemoryItem[] } {
  const b = isObject(json) ? json : {};
  return { notes: items(b.notes, "l2"), facts: items(b.facts, "l1") };
}

export function confidenceDots(confidence: number): number {
  const n = Math.round((Number.isFinite(confidence) ? confidence : 0) * 5);
  return Math.min(5, Math.max(0, n));
}

export function confidenceTone(confidence: number): "lime" | "blue" | "amber" {
  if (confidence >= 0.85) return "lime";
  if (confidence >= 0.6) return "blue";
  return "amber";
}

const DAY_MS = 86_400_000;

/** The "remembered …" text of a creation time; none when it does not parse. */
export function rememberedKey(createdAt: unknown, now = Date.now()): { key: TranslationKey; days: number } | undefined {
  if (typeof createdAt !== "string" && typeof createdAt !== "number") return undefined;
  const at = new Date(createdAt).getTime();
  if (Number.isNaN(at)) return undefined;
  const days = Math.max(0, Math.floor((now - at) / DAY_MS));
  if (days === 0) return { key: "hub.memory.remembered.today", days };
  if (days === 1) return { key: "hub.memory.remembered.yesterday", days };
  return { key: "hub.memory.remembered.days_ago", days };
}
