// The `session_config` of the frame that announces the active session to the backend.
import { cleanDisabledSources, type PersonaMode, type ResponseMode, type SessionRecord } from "./sessionRecord";

export const RESPONSE_STYLE_PRESETS: Readonly<Record<ResponseMode, string>> = {
  Short:
    "Keep answers compact: lead with one direct recommendation and add at most one short caveat. No preamble, no recap — aim for 1-2 sentences.",
  Guided:
    "Give a brief step-by-step answer: state the recommendation first, then the 2-3 key steps or reasons behind it. Keep each step to a single line.",
  Deep: "Give the most complete answer that still fits the overlay: cover the recommendation, the trade-offs, the risks, and any context that matters. Stay structured and skimmable.",
  Custom: "",
};

export const PERSONA_STYLE_PRESETS: Readonly<Record<PersonaMode, string>> = {
  Concise: "Facts only, minimal tone. Drop filler and pleasantries — state the answer and the single most relevant detail.",
  Tactical:
    "Speak like an in-game co-pilot: prefer concrete next actions, trade-offs, and risks. Be direct and decisive.",
  Beginner:
    "Explain in plain language. Avoid jargon, or define it the first time you use it. Add the bit of context a newer player needs to follow the advice.",
  Custom: "",
};

const LANGUAGE_PREFERENCES = ["auto", "ru", "en", "de", "fr", "es", "ja"];

/** What the account adds to the session's own members. */
export interface SessionConfigExtras {
  /** The profile's language preference, once the profile is loaded. */
  languagePreference?: unknown;
  userAlias?: string | null;
  /** The agent-browser actions of the permission policy, when that feature is on. */
  browserPolicy?: unknown;
}

const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

export function buildSessionConfig(r: SessionRecord, extras: SessionConfigExtras = {}): Record<string, unknown> {
  const config: Record<string, unknown> = {
    session_id: r.sessionId,
    game_id: r.gameId,
    game_title: r.gameId === null ? null : r.gameName,
    agent_id: r.agentId,
    agent_name: r.agentName,
    persona_mode: r.personaMode,
    response_mode: r.responseMode,
    selected_skills: r.selectedSkills,
    enabled_knowledge_sources: r.enabledKnowledgeSources,
  };
  const disabled = cleanDisabledSources(r.disabledKnowledgeSources);
  if (disabled.length > 0) config.disabled_knowledge_sources = disabled;
  Object.assign(config, {
    knowledge_sources: r.knowledgeSourceManifests,
    knowledge_enabled: r.knowledgeEnabled,
    knowledge_profile_id: r.knowledgeProfileId,
    model_route_id: r.modelRouteId,
    stt_mode: r.sttMode,
    behavior_mode: r.behaviorMode,
    memory_enabled: r.memoryEnabled,
  });
  if (typeof extras.languagePreference === "string" && LANGUAGE_PREFERENCES.includes(extras.languagePreference)) {
    config.language_preference = extras.languagePreference;
  }
  config.source = r.source;
  config.updated_at = r.updatedAt;
  if (nonEmpty(r.voiceProvider)) {
    config.voice_provider = r.voiceProvider;
    if (nonEmpty(r.voiceId)) config.voice_id = r.voiceId;
  }
  if (r.voiceCoverage === "Lead" || r.voiceCoverage === "Brief" || r.voiceCoverage === "Off") config.voice_coverage = r.voiceCoverage;
  if (typeof r.voiceSpeed === "number" && r.voiceSpeed !== 1) config.voice_speed = r.voiceSpeed;
  if (nonEmpty(r.agentPromptMd)) config.agent_prompt_md = r.agentPromptMd;
  const responseStyle = r.agentResponseStyleMd?.trim() || RESPONSE_STYLE_PRESETS[r.responseMode];
  if (responseStyle) config.agent_response_style_md = responseStyle;
  const personaStyle = r.agentPersonaStyleMd?.trim() || PERSONA_STYLE_PRESETS[r.personaMode];
  if (personaStyle) config.agent_persona_style_md = personaStyle;
  if (nonEmpty(r.agentPersonalityMd)) config.agent_personality_md = r.agentPersonalityMd;
  if (nonEmpty(extras.userAlias)) config.user_alias = extras.userAlias;
  if (extras.browserPolicy !== undefined) config.browser_policy = extras.browserPolicy;
  return config;
}
