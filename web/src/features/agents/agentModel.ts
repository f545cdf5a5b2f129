// The agent record, the two built-in agents, templates and voices, and the small pure
// helpers the agents screens share.
import { translate, type TranslationKey } from "../../i18n/translate";
import { PERSONA_STYLE_PRESETS, RESPONSE_STYLE_PRESETS } from "../sessions/sessionConfig";
import type { CharacterVisual, PersonaMode, ResponseMode } from "../sessions/sessionRecord";
import type { SessionAgent } from "../sessions/sessions.store";

export type { PersonaMode, ResponseMode };

export interface AgentRecord {
  id: string;
  name: string;
  description: string | null;
  aliases: string[];
  voiceProvider: string;
  voiceId: string;
  voiceSpeed?: number;
  personaMode: PersonaMode;
  responseMode: ResponseMode;
  overlayVisuals: Record<string, unknown>;
  characterVisual: CharacterVisual | null;
  gameId: string | null;
  gameTitle?: string | null;
  promptMd: string;
  responseStyleMd: string;
  personaStyleMd: string;
  personalityMd: string;
}

export interface AgentPreset {
  id: string;
  name: string;
  personaMode: PersonaMode;
  responseMode: ResponseMode;
  aliases: string[];
  voiceProvider: string;
  voiceId: string;
  promptMd?: string;
  responseStyleMd?: string;
  personaStyleMd?: string;
  personalityMd?: string;
}

export interface VoiceOption {
  id: string;
  provider: string;
  voiceId: string;
  displayName: string;
  description: string;
  sampleUrl: string | null;
}

export interface LibraryGame {
  id: string;
  name: string;
}

/** What the backend's create call takes. */
export interface AgentCreateRequest {
  name: string;
  description: string | null;
  aliases: string[];
  voiceProvider: string;
  voiceId: string;
  personaMode: PersonaMode;
  responseMode: ResponseMode;
  overlayVisuals: Record<string, unknown>;
  gameId: string | null;
  gameTitle: string | null;
  promptMd: string;
  responseStyleMd: string;
  personaStyleMd: string;
  personalityMd: string;
}

export type AgentPatch = Partial<Omit<AgentRecord, "id">>;

export const BASIC_AGENT_IDS = ["kavo", "echo"] as const;
export type BasicAgentId = (typeof BASIC_AGENT_IDS)[number];

const PERSONA_MODE_LABELS: Record<PersonaMode, TranslationKey> = {
  Concise: "agents.persona_mode.value.concise",
  Tactical: "agents.persona_mode.value.tactical",
  Beginner: "agents.persona_mode.value.beginner",
  Custom: "agents.persona_mode.value.custom",
};
const RESPONSE_MODE_LABELS: Record<ResponseMode, TranslationKey> = {
  Short: "agents.response_mode.value.short",
  Guided: "agents.response_mode.value.guided",
  Deep: "agents.response_mode.value.deep",
  Custom: "agents.response_mode.value.custom",
};

const own = <T extends object>(table: T, key: unknown): key is keyof T =>
  typeof key === "string" && Object.prototype.hasOwnProperty.call(table, key);

export function personaModeLabel(mode: string): string {
  return own(PERSONA_MODE_LABELS, mode) ? translate(PERSONA_MODE_LABELS[mode]) : mode;
}

export function responseModeLabel(mode: string): string {
  return own(RESPONSE_MODE_LABELS, mode) ? translate(RESPONSE_MODE_LABELS[mode]) : mode;
}

export function responseStylePreset(mode: ResponseMode): string {
  return own(RESPONSE_STYLE_PRESETS, mode) ? RESPONSE_STYLE_PRESETS[mode] : "";
}

export function personaStylePreset(mode: PersonaMode): string {
  return own(PERSONA_STYLE_PRESETS, mode) ? PERSONA_STYLE_PRESETS[mode] : "";
}

/** The agent's own text trimmed, else the preset text of its mode. */
export function effectiveResponseStyle(agent: Pick<AgentRecord, "responseStyleMd" | "responseMode">): string {
  return agent.responseStyleMd?.trim() || responseStylePreset(agent.responseMode);
}

export function effectivePersonaStyle(agent: Pick<AgentRecord, "personaStyleMd" | "personaMode">): string {
  return agent.personaStyleMd?.trim() || personaStylePreset(agent.personaMode);
}

// --- built-in agents -----------------------------------------------------------

const BASIC_DESCRIPTIONS: Record<BasicAgentId, TranslationKey> = {
  kavo: "agents.basic.kavo.description",
  echo: "agents.basic.echo.description",
};

function basicRecord(id: BasicAgentId): AgentRecord {
  const kavo = id === "kavo";
  const personaMode: PersonaMode = kavo ? "Tactical" : "Concise";
  return {
    id,
    name: kavo ? "Kavo" : "Zozo",
    description: translate(BASIC_DESCRIPTIONS[id]),
    aliases: [id],
    voiceProvider: "",
    voiceId: "",
    personaMode,
    responseMode: "Short",
    overlayVisuals: {},
    characterVisual: null,
    gameId: null,
    promptMd: kavo
      ? "# Role\nYou are a general-purpose gaming companion. Help the player with whatever they ask.\n# Your instructions\n_Add your own rules here_ — preferred sources, playstyle, topics to avoid."
      : "# Role\nYou are a concise tactical companion for fast in-combat hints. Lead with the call.\n# Your instructions\n_Add your own rules here_ — priority sources, the role this agent plays for you.",
    responseStyleMd: responseStylePreset("Short"),
    personaStyleMd: personaStylePreset(personaMode),
    personalityMd: "",
  };
}

export function isBasicAgent(id: unknown): id is BasicAgentId {
  return typeof id === "string" && (BASIC_AGENT_IDS as readonly string[]).includes(id);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The built-in record with its override laid over; id and game stay the built-in ones. */
export function mergeBasicAgent(id: BasicAgentId, override: unknown): AgentRecord {
  const base = basicRecord(id);
  if (!isObject(override)) return { ...base, aliases: [...base.aliases], overlayVisuals: { ...base.overlayVisuals } };
  const merged = { ...base, ...(override as Partial<AgentRecord>) } as AgentRecord;
  merged.id = base.id;
  merged.gameId = base.gameId;
  merged.aliases = Array.isArray(override.aliases) ? (override.aliases as string[]) : [...base.aliases];
  merged.overlayVisuals = isObject(override.overlayVisuals) ? override.overlayVisuals : { ...base.overlayVisuals };
  return merged;
}

// --- helpers of the screens ----------------------------------------------------

export interface AgentGroup {
  gameId: string | null;
  gameLabel: string;
  agents: AgentRecord[];
}

const byLabel = (a: string, b: string) => a.localeCompare(b);

export function groupAgentsByGame(agents: readonly AgentRecord[], gameNames: ReadonlyMap<string, string>): AgentGroup[] {
  const groups = new Map<string | null, AgentRecord[]>();
  for (const agent of agents) {
    const key = agent.gameId ?? null;
    const list = groups.get(key);
    if (list) list.push(agent);
    else groups.set(key, [agent]);
  }
  const out: AgentGroup[] = [...groups].map(([gameId, list]) => ({
    gameId,
    gameLabel: gameId === null ? translate("agents.list.group.universal") : (gameNames.get(gameId) ?? gameId),
    agents: [...list].sort((a, b) => byLabel(a.name, b.name)),
  }));
  const universal = out.filter((g) => g.gameId === null);
  const games = out.filter((g) => g.gameId !== null).sort((a, b) => byLabel(a.gameLabel, b.gameLabel));
  return [...universal, ...games];
}

/** Built-in agents, then universal user agents, then those of the current game; others are left out. */
export function orderAgentsForSwitcher(agents: readonly AgentRecord[], currentGameId: string | null): AgentRecord[] {
  const basic = BASIC_AGENT_IDS.flatMap((id) => agents.filter((a) => a.id === id));
  const user = agents.filter((a) => !isBasicAgent(a.id));
  const universal = user.filter((a) => a.gameId == null);
  const ofGame = currentGameId === null ? [] : user.filter((a) => a.gameId === currentGameId);
  return [...basic, ...universal, ...ofGame];
}

export function agentGameTitle(gameId: string | null, games: readonly LibraryGame[]): string | null {
  if (gameId === null) return null;
  return games.find((g) => g.id === gameId)?.name ?? gameId;
}

export interface CreateForm {
  name: string;
  description: string;
  gameId: string | null;
  gameTitle?: string | null;
}

export function presetToCreateRequest(preset: AgentPreset, form: CreateForm): AgentCreateRequest {
  const name = form.name.trim();
  const description = form.description.trim();
  return {
    name: name === "" ? preset.name : name,
    description: description === "" ? null : description,
    aliases: [...preset.aliases],
    voiceProvider: preset.voiceProvider,
    voiceId: preset.voiceId,
    personaMode: preset.personaMode,
    responseMode: preset.responseMode,
    overlayVisuals: {},
    gameId: form.gameId,
    gameTitle: form.gameId === null ? null : form.gameTitle || form.gameId,
    promptMd: preset.promptMd ?? "",
    responseStyleMd: preset.responseStyleMd ?? responseStylePreset(preset.responseMode),
    personaStyleMd: preset.personaStyleMd ?? personaStylePreset(preset.personaMode),
    personalityMd: preset.personalityMd ?? "",
  };
}

/** The agent the screen shows after a create: built from the request and the returned id. */
export function agentFromCreateRequest(id: string, request: AgentCreateRequest): AgentRecord {
  return {
    id,
    name: request.name,
    description: request.description ?? null,
    aliases: [...request.aliases],
    voiceProvider: request.voiceProvider,
    voiceId: request.voiceId,
    personaMode: request.personaMode,
    responseMode: request.responseMode,
    overlayVisuals: {},
    characterVisual: null,
    gameId: request.gameId,
    gameTitle: request.gameTitle,
    promptMd: request.promptMd,
    responseStyleMd: request.responseStyleMd,
    personaStyleMd: request.personaStyleMd,
    personalityMd: request.personalityMd,
  };
}

export type DescriptionSeedAction = "reset" | "keep" | "relocalise";

export function descriptionSeedAction(
  agentId: string,
  previousAgentId: string | null | undefined,
  incoming: string | null,
  buffer: string,
  edited: boolean,
): DescriptionSeedAction {
  if (!previousAgentId || previousAgentId !== agentId) return "reset";
  if (edited || (incoming ?? "") === buffer) return "keep";
  return "relocalise";
}

/** The members a session takes from an agent; an absent speed is the default 1, so a resumed session drops an old one. */
export function agentForSession(agent: AgentRecord): SessionAgent {
  return {
    id: agent.id,
    name: agent.name,
    gameId: agent.gameId ?? null,
    personaMode: agent.personaMode,
    responseMode: agent.responseMode,
    overlayVisuals: agent.overlayVisuals ?? {},
    characterVisual: agent.characterVisual ?? null,
    voiceProvider: agent.voiceProvider ?? "",
    voiceId: agent.voiceId ?? "",
    voiceSpeed: agent.voiceSpeed ?? 1,
    promptMd: agent.promptMd ?? "",
    responseStyleMd: agent.responseStyleMd ?? "",
    personaStyleMd: agent.personaStyleMd ?? "",
    personalityMd: agent.personalityMd ?? "",
  };
}

// --- reading the backend's records -------------------------------------------

const PERSONA_MODES: readonly PersonaMode[] = ["Concise", "Tactical", "Beginner", "Custom"];
const RESPONSE_MODES: readonly ResponseMode[] = ["Short", "Guided", "Deep", "Custom"];
const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const persona = (v: unknown): PersonaMode => (PERSONA_MODES.includes(v as PersonaMode) ? (v as PersonaMode) : "Tactical");
const response = (v: unknown): ResponseMode => (RESPONSE_MODES.includes(v as ResponseMode) ? (v as ResponseMode) : "Short");

function characterVisualOf(v: unknown): CharacterVisual | null {
  if (!isObject(v) || (v.kind !== "rive" && v.kind !== "lottie") || typeof v.ref !== "string") return null;
  return { kind: v.kind, ref: v.ref };
}

/** An agent of the backend's list; undefined without a text id. */
export function readAgentRecord(v: unknown): AgentRecord | undefined {
  if (!isObject(v) || typeof v.id !== "string" || v.id === "") return undefined;
  const record: AgentRecord = {
    id: v.id,
    name: text(v.name),
    description: typeof v.description === "string" && v.description !== "" ? v.description : null,
    aliases: texts(v.aliases),
    voiceProvider: text(v.voiceProvider),
    voiceId: text(v.voiceId),
    personaMode: persona(v.personaMode),
    responseMode: response(v.responseMode),
    overlayVisuals: isObject(v.overlayVisuals) ? v.overlayVisuals : {},
    characterVisual: characterVisualOf(v.characterVisual),
    gameId: typeof v.gameId === "string" && v.gameId !== "" ? v.gameId : null,
    promptMd: text(v.promptMd),
    responseStyleMd: text(v.responseStyleMd),
    personaStyleMd: text(v.personaStyleMd),
    personalityMd: text(v.personalityMd),
  };
  if (typeof v.voiceSpeed === "number" && Number.isFinite(v.voiceSpeed)) record.voiceSpeed = v.voiceSpeed;
  if (typeof v.gameTitle === "string") record.gameTitle = v.gameTitle;
  return record;
}

export function readAgentPreset(v: unknown): AgentPreset | undefined {
  if (!isObject(v) || typeof v.id !== "string") return undefined;
  const preset: AgentPreset = {
    id: v.id,
    name: text(v.name),
    personaMode: persona(v.personaMode),
    responseMode: response(v.responseMode),
    aliases: texts(v.aliases),
    voiceProvider: text(v.voiceProvider),
    voiceId: text(v.voiceId),
  };
  for (const k of ["promptMd", "responseStyleMd", "personaStyleMd", "personalityMd"] as const) {
    if (typeof v[k] === "string") preset[k] = v[k];
  }
  return preset;
}

export function readVoiceOption(v: unknown): VoiceOption | undefined {
  if (!isObject(v) || typeof v.id !== "string") return undefined;
  return {
    id: v.id,
    provider: text(v.provider),
    voiceId: text(v.voiceId ?? v.voice_id),
    displayName: text(v.displayName ?? v.display_name, v.id),
    description: text(v.description),
    sampleUrl: typeof (v.sampleUrl ?? v.sample_url) === "string" ? String(v.sampleUrl ?? v.sample_url) : null,
  };
}
