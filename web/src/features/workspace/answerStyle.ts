// The answer style of the active session: agent style, answer length and voice
// coverage, the voice-answer switch of the profile menu and the once-per-install
// warning about full voice with deep answers.
import { createSignal } from "solid-js";
import { setVoiceAnswerEnabled, voiceAnswerEnabled } from "../overlay/overlayPrefs.store";
import { RESPONSE_STYLE_PRESETS } from "../sessions/sessionConfig";
import {
  PERSONA_MODES,
  RESPONSE_MODES,
  VOICE_COVERAGES,
  type PersonaMode,
  type ResponseMode,
  type SessionRecord,
  type VoiceCoverage,
} from "../sessions/sessionRecord";
import { activeSession, updateActiveSession } from "../sessions/sessions.store";

export const FULL_DEEP_WARNED_KEY = "kavo_voice_full_deep_warned_v1";
export const FULL_DEEP_WARNING_MS = 10_000;

export const PERSONA_DEFAULT: PersonaMode = "Tactical";
export const RESPONSE_DEFAULT: ResponseMode = "Short";
export const COVERAGE_DEFAULT: VoiceCoverage = "Full";

function oneOf<T extends string>(values: readonly T[], value: unknown, fallback: T): T {
  return typeof value === "string" && (values as readonly string[]).includes(value) ? (value as T) : fallback;
}

export const personaOf = (v: unknown): PersonaMode => oneOf(PERSONA_MODES, v, PERSONA_DEFAULT);
export const responseOf = (v: unknown): ResponseMode => oneOf(RESPONSE_MODES, v, RESPONSE_DEFAULT);
export const coverageOf = (v: unknown): VoiceCoverage => oneOf(VOICE_COVERAGES, v, COVERAGE_DEFAULT);

export function isFullDeepCombination(tier: unknown, mode: unknown, warned: boolean): boolean {
  return tier === "Full" && mode === "Deep" && !warned;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Any stored value means the warning was shown; a storage error reads as not shown. */
export function fullDeepWarned(): boolean {
  try {
    return storage()?.getItem(FULL_DEEP_WARNED_KEY) != null;
  } catch {
    return false;
  }
}

export function markFullDeepWarned(): void {
  try {
    storage()?.setItem(FULL_DEEP_WARNED_KEY, "1");
  } catch {
    // Shown again at the next chance.
  }
}

// --- the voice coverage and the voice-answer switch -----------------------

const [lastSpoken, setLastSpoken] = createSignal<VoiceCoverage>("Full");
const [pendingFullVoice, setPendingFullVoice] = createSignal(false);

/** The last tier other than "Off", the one switching voice answers on brings back. */
export const lastSpokenTier = lastSpoken;
/** Raised when voice answers were switched on with the tier Full; the coverage strip clears it. */
export const pendingFullVoiceWarning = pendingFullVoice;
export function clearPendingFullVoiceWarning(): void {
  setPendingFullVoice(false);
}

export interface AnswerStyleLinks {
  session(): Pick<SessionRecord, "personaMode" | "responseMode" | "voiceCoverage">;
  update(patch: Partial<SessionRecord>): void;
  voiceAnswers(): boolean;
  setVoiceAnswers(enabled: boolean): void;
}

const storeLinks: AnswerStyleLinks = {
  session: () => activeSession(),
  update: (patch) => {
    updateActiveSession(patch);
  },
  voiceAnswers: () => voiceAnswerEnabled(),
  setVoiceAnswers: (enabled) => setVoiceAnswerEnabled(enabled),
};

/** Writes the tier into the session, remembers a spoken one and follows it with the overlay's voice answers. */
export function updateVoiceCoverage(tier: VoiceCoverage, substitutes: Partial<AnswerStyleLinks> = {}): void {
  const links = { ...storeLinks, ...substitutes };
  links.update({ voiceCoverage: tier });
  if (tier !== "Off") setLastSpoken(tier);
  const spoken = tier !== "Off";
  if (links.voiceAnswers() !== spoken) links.setVoiceAnswers(spoken);
}

/** The profile menu's voice-answer switch. */
export function setVoiceAnswersFromMenu(enabled: boolean, substitutes: Partial<AnswerStyleLinks> = {}): void {
  const links = { ...storeLinks, ...substitutes };
  links.setVoiceAnswers(enabled);
  const wanted: VoiceCoverage = enabled ? lastSpoken() : "Off";
  if (coverageOf(links.session().voiceCoverage) !== wanted) links.update({ voiceCoverage: wanted });
  if (enabled && wanted === "Full") setPendingFullVoice(true);
}

/** The session patch of an answer-length choice: the mode and its built-in style text. */
export function responseModePatch(mode: ResponseMode): Partial<SessionRecord> {
  return { responseMode: mode, agentResponseStyleMd: RESPONSE_STYLE_PRESETS[mode] };
}

/** Back to a fresh page (tests). */
export function resetAnswerStyleState(): void {
  setLastSpoken("Full");
  setPendingFullVoice(false);
}
