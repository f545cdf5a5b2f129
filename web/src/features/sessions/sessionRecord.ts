// The session record: its shape, its defaults, the check and the normal form of
// records read from storage or the sync, and the title the lists show.
import { translate, type TranslationKey } from "../../i18n/translate";

export type PersonaMode = "Concise" | "Tactical" | "Beginner" | "Custom";
export type ResponseMode = "Short" | "Guided" | "Deep" | "Custom";
export type VoiceCoverage = "Full" | "Lead" | "Brief" | "Off";
export type SttMode = "Cloud" | "Local" | "CloudOpenAI";
export type BehaviorMode = "Hotkey" | "Screenshot" | "Always on";

export const PERSONA_MODES: readonly PersonaMode[] = ["Concise", "Tactical", "Beginner", "Custom"];
export const RESPONSE_MODES: readonly ResponseMode[] = ["Short", "Guided", "Deep", "Custom"];
export const VOICE_COVERAGES: readonly VoiceCoverage[] = ["Full", "Lead", "Brief", "Off"];
export const STT_MODES: readonly SttMode[] = ["Cloud", "Local", "CloudOpenAI"];
export const BEHAVIOR_MODES: readonly BehaviorMode[] = ["Hotkey", "Screenshot", "Always on"];

export interface CharacterVisual {
  kind: "rive" | "lottie";
  ref: string;
}

export interface KnowledgeSourceManifest {
  id: string;
  [member: string]: unknown;
}

export interface SessionRecord {
  sessionId: string;
  title: string;
  gameId: string | null;
  gameName: string;
  gameAccent: string;
  agentId: string;
  agentName: string;
  personaMode: PersonaMode;
  responseMode: ResponseMode;
  voiceCoverage: VoiceCoverage;
  selectedSkills: unknown[];
  enabledKnowledgeSources: string[];
  disabledKnowledgeSources: string[];
  knowledgeSourceManifests: KnowledgeSourceManifest[];
  knowledgeEnabled: boolean;
  knowledgeProfileId: string;
  modelRouteId: string;
  sttMode: SttMode;
  behaviorMode: BehaviorMode;
  memoryEnabled: boolean;
  createdAt: number;
  updatedAt: number;
  source: string;
  overlayVisuals: Record<string, unknown>;
  characterVisual: CharacterVisual | null;
  voiceProvider: string;
  voiceId: string;
  voiceSpeed?: number;
  agentPromptMd?: string;
  agentResponseStyleMd?: string;
  agentPersonaStyleMd?: string;
  agentPersonalityMd?: string;
  renamedTitle?: string;
  pinned?: boolean;
  unread?: boolean;
  archived?: boolean;
}

export type SessionSeed = Partial<SessionRecord>;

export const UNIVERSAL_GAME_NAME = "Universal";
const DEFAULT_ACCENT = "#8a7bff";
const DEFAULT_AGENT_NAME = "Kavo";
const DEFAULT_ROUTE = "free-scout-route";

function isRecordObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function oneOf<T extends string>(values: readonly T[], v: unknown): v is T {
  return typeof v === "string" && (values as readonly string[]).includes(v);
}

/** A version-4 UUID; a random 8-4-4-4-12 hexadecimal text where the platform has none. */
export function randomSessionId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  const hex = (n: number) => Array.from({ length: n }, () => Math.floor(Math.random() * 16).toString(16)).join("");
  return `${hex(8)}-${hex(4)}-${hex(4)}-${hex(4)}-${hex(12)}`;
}

/** The agent id made from a name: lower case, runs outside a–z and 0–9 become "-". */
export function agentIdFromName(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug === "" ? "kavo" : slug;
}

function liveSessionTitle(gameName: string, gameId: string | null, known: readonly SessionRecord[]): string {
  const count = known.filter((s) => !s.archived && s.gameId === gameId).length;
  return count === 0 ? `${gameName} live session` : `${gameName} live session #${count + 1}`;
}

/** A new record: the seed over the defaults. */
export function createSessionRecord(seed: SessionSeed, known: readonly SessionRecord[] = [], now = Date.now()): SessionRecord {
  const gameId = seed.gameId ?? null;
  const gameName = seed.gameName || UNIVERSAL_GAME_NAME;
  const agentName = seed.agentName || DEFAULT_AGENT_NAME;
  const record: SessionRecord = {
    sessionId: randomSessionId(),
    title: seed.title || liveSessionTitle(gameName, gameId, known),
    gameId,
    gameName,
    gameAccent: seed.gameAccent || DEFAULT_ACCENT,
    agentId: seed.agentId || agentIdFromName(agentName),
    agentName,
    personaMode: seed.personaMode ?? "Tactical",
    responseMode: seed.responseMode ?? "Short",
    voiceCoverage: seed.voiceCoverage ?? "Full",
    selectedSkills: seed.selectedSkills ?? [],
    enabledKnowledgeSources: seed.enabledKnowledgeSources ?? [],
    disabledKnowledgeSources: seed.disabledKnowledgeSources ?? [],
    knowledgeSourceManifests: seed.knowledgeSourceManifests ?? [],
    knowledgeEnabled: seed.knowledgeEnabled ?? true,
    knowledgeProfileId: seed.knowledgeProfileId || (gameId === null ? "universal:default" : `${gameId}:default`),
    modelRouteId: seed.modelRouteId || DEFAULT_ROUTE,
    sttMode: seed.sttMode ?? "Cloud",
    behaviorMode: seed.behaviorMode ?? "Hotkey",
    memoryEnabled: seed.memoryEnabled ?? true,
    createdAt: now,
    updatedAt: now,
    source: seed.source || "runtime",
    overlayVisuals: {},
    characterVisual: null,
    voiceProvider: "",
    voiceId: "",
  };
  for (const k of ["agentPromptMd", "agentResponseStyleMd", "agentPersonaStyleMd", "agentPersonalityMd"] as const) {
    if (seed[k] !== undefined) record[k] = seed[k];
  }
  if (seed.voiceSpeed !== undefined) record.voiceSpeed = seed.voiceSpeed;
  if (seed.overlayVisuals) record.overlayVisuals = seed.overlayVisuals;
  if (seed.characterVisual !== undefined) record.characterVisual = seed.characterVisual;
  if (seed.voiceProvider !== undefined) record.voiceProvider = seed.voiceProvider;
  if (seed.voiceId !== undefined) record.voiceId = seed.voiceId;
  return record;
}

const isText = (v: unknown): v is string => typeof v === "string";
const isNumber = (v: unknown): v is number => typeof v === "number";
const absentOr = (v: unknown, check: (x: unknown) => boolean) => v === undefined || check(v);

/** The members a stored record must have to be used at all. */
export function isSessionRecord(v: unknown): v is SessionRecord {
  if (!isRecordObject(v)) return false;
  return (
    isText(v.sessionId) &&
    isText(v.title) &&
    isText(v.gameName) &&
    isText(v.agentId) &&
    isText(v.agentName) &&
    isText(v.knowledgeProfileId) &&
    isText(v.modelRouteId) &&
    (v.gameId === null || isText(v.gameId)) &&
    Array.isArray(v.selectedSkills) &&
    oneOf(STT_MODES, v.sttMode) &&
    oneOf(BEHAVIOR_MODES, v.behaviorMode) &&
    isNumber(v.createdAt) &&
    isNumber(v.updatedAt) &&
    absentOr(v.personaMode, (x) => oneOf(PERSONA_MODES, x)) &&
    absentOr(v.responseMode, (x) => oneOf(RESPONSE_MODES, x)) &&
    absentOr(v.voiceCoverage, (x) => oneOf(VOICE_COVERAGES, x)) &&
    absentOr(v.enabledKnowledgeSources, Array.isArray) &&
    absentOr(v.disabledKnowledgeSources, Array.isArray) &&
    absentOr(v.knowledgeSourceManifests, Array.isArray) &&
    absentOr(v.knowledgeEnabled, (x) => typeof x === "boolean") &&
    absentOr(v.memoryEnabled, (x) => typeof x === "boolean")
  );
}

export const MAX_DISABLED_SOURCES = 30;
const MAX_SOURCE_URL = 512;

/** Excluded source URLs: texts, trimmed, 1–512 characters, http(s) only, no repeats, at most 30. */
export function cleanDisabledSources(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const out: string[] = [];
  for (const entry of list) {
    if (typeof entry !== "string") continue;
    const url = entry.trim();
    if (url.length < 1 || url.length > MAX_SOURCE_URL) continue;
    if (!/^https?:\/\//i.test(url)) continue;
    if (out.includes(url)) continue;
    out.push(url);
    if (out.length === MAX_DISABLED_SOURCES) break;
  }
  return out;
}

const SOURCE_PREFIXES: ReadonlyArray<readonly [string, string]> = [
  ["sc-", "star-citizen"],
  ["er-", "elden-ring"],
  ["poe-", "path-of-exile"],
  ["ffxiv-", "ffxiv"],
  ["d4-", "diablo-iv"],
  ["wow-", "wow"],
];

/** Whether a source id belongs to a game other than `gameId` (every prefixed id, for universal). */
function isForeignSource(id: string, gameId: string | null): boolean {
  const match = SOURCE_PREFIXES.find(([prefix]) => id.startsWith(prefix));
  if (!match) return false;
  return gameId === null || match[1] !== gameId;
}

/** The record without the sources of other games; the same record when it loses nothing. */
export function dropForeignSources(record: SessionRecord): SessionRecord {
  const enabled = Array.isArray(record.enabledKnowledgeSources) ? record.enabledKnowledgeSources : [];
  const manifests = Array.isArray(record.knowledgeSourceManifests) ? record.knowledgeSourceManifests : [];
  const keptEnabled = enabled.filter((id: unknown) => typeof id === "string" && !isForeignSource(id, record.gameId));
  const keptManifests = manifests.filter(
    (m: unknown) => isRecordObject(m) && typeof m.id === "string" && !isForeignSource(m.id, record.gameId),
  );
  if (keptEnabled.length === enabled.length && keptManifests.length === manifests.length) return record;
  return { ...record, enabledKnowledgeSources: keptEnabled, knowledgeSourceManifests: keptManifests as KnowledgeSourceManifest[] };
}

/** The normal form of a valid record read from storage or the sync; older shapes gain the newer defaults. */
export function normaliseSessionRecord(v: SessionRecord): SessionRecord {
  const r = { ...v } as SessionRecord & Record<string, unknown>;
  if (r.personaMode === undefined) r.personaMode = "Tactical";
  if (r.responseMode === undefined) r.responseMode = "Short";
  if (!Array.isArray(r.enabledKnowledgeSources)) r.enabledKnowledgeSources = [];
  if (!Array.isArray(r.knowledgeSourceManifests)) r.knowledgeSourceManifests = [];
  r.disabledKnowledgeSources = cleanDisabledSources(r.disabledKnowledgeSources);
  if (typeof r.knowledgeEnabled !== "boolean") r.knowledgeEnabled = true;
  if (typeof r.memoryEnabled !== "boolean") r.memoryEnabled = true;
  if (!isRecordObject(r.overlayVisuals)) r.overlayVisuals = {};
  const visual = r.characterVisual as unknown;
  r.characterVisual =
    isRecordObject(visual) && (visual.kind === "rive" || visual.kind === "lottie") && typeof visual.ref === "string"
      ? (visual as unknown as CharacterVisual)
      : null;
  if (typeof r.voiceProvider !== "string") r.voiceProvider = "";
  if (typeof r.voiceId !== "string") r.voiceId = "";
  if (!oneOf(VOICE_COVERAGES, r.voiceCoverage)) r.voiceCoverage = "Full";
  const speed = r.voiceSpeed as unknown;
  if (!(typeof speed === "number" && Number.isFinite(speed) && speed >= 0.5 && speed <= 2)) delete r.voiceSpeed;
  return dropForeignSources(r);
}

/** The valid records of a stored list, normalised; anything else reads as an empty list. */
export function readSessionList(v: unknown): SessionRecord[] {
  return Array.isArray(v) ? v.filter(isSessionRecord).map(normaliseSessionRecord) : [];
}

const MONTH_KEYS: readonly TranslationKey[] = [
  "hub.session.date.jan",
  "hub.session.date.feb",
  "hub.session.date.mar",
  "hub.session.date.apr",
  "hub.session.date.may",
  "hub.session.date.jun",
  "hub.session.date.jul",
  "hub.session.date.aug",
  "hub.session.date.sep",
  "hub.session.date.oct",
  "hub.session.date.nov",
  "hub.session.date.dec",
];

function sameLocalDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

/** The title a list shows: the rename, else "{game} — {day} {month}" and " #{n}" for the n-th of that day. */
export function sessionDisplayTitle(record: SessionRecord, known: readonly SessionRecord[]): string {
  if (record.renamedTitle) return record.renamedTitle;
  const prefix = record.gameId === null ? translate("hub.session.title.kavo_prefix") : record.gameName;
  const created = new Date(record.createdAt);
  const date = `${created.getDate()} ${translate(MONTH_KEYS[created.getMonth()]!)}`;
  const sameDay = known
    .filter((s) => s.sessionId !== record.sessionId && s.gameId === record.gameId && sameLocalDay(s.createdAt, record.createdAt))
    .concat(record)
    .sort((a, b) => a.createdAt - b.createdAt);
  const n = sameDay.indexOf(record) + 1;
  const suffix = n >= 2 ? translate("hub.session.title.nth_suffix", { n }) : "";
  return prefix + translate("hub.session.title.separator") + date + suffix;
}
